#pragma once
// The performance snapshot written beside the cache folder every five seconds of play: frame
// statistics of the window since the previous snapshot and the engine's state at the time.
#include "dv-core/json_write.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dv::native {

// "last5s": the frame samples from `mark` to the end of `frame_ms`, the work samples from the same
// index of `work_ms`. A mark past the end (the lists dropped their oldest entries) is clamped.
core::Json perf_window_json(const std::vector<float>& frame_ms, const std::vector<float>& work_ms, std::size_t mark);

// "dv-perf.json" in the parent of the cache folder; none without a cache folder or without a parent.
std::optional<std::filesystem::path> perf_report_path(const std::optional<std::string>& cache_folder);

// Replaces the file with the compact text; a failed write is ignored (the report is for whoever
// looks at the device later, nothing depends on it).
void write_perf_report(const std::filesystem::path& file, const core::Json& report);

}  // namespace dv::native
