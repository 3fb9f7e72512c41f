#pragma once
// "dv-msaa.json": whether the next renderer draws with multisampling, kept across runs beside the
// cache folder (or in the durable application-data place its names point to).
#include <filesystem>
#include <optional>
#include <vector>

namespace dv::native {

// One or two candidate files, the preferred first.
std::vector<std::filesystem::path> msaa_settings_paths(const std::filesystem::path& cache_folder);
// The file's "msaa" boolean; none when missing, unreadable, not JSON or not a boolean.
std::optional<bool> read_msaa_setting(const std::filesystem::path& file);

struct MsaaRecord {
    bool verdict = false;
    std::optional<std::filesystem::path> file;  // where the tick writes its verdict
};
// The verdict at engine creation: the first candidate that has one, else off.
MsaaRecord load_msaa_record(const std::optional<std::filesystem::path>& cache_folder);

}  // namespace dv::native
