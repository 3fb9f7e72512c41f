#pragma once
// The GPU pipeline cache on disk: an FNV-1a 64 check value and the payload, saved atomically on a
// thread of its own, and the schedule on which the host saves it.
#include "dv-core/result.hpp"
#include "dv-gpu/gpu.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dv::native {

inline constexpr std::uint64_t kPipelinePayloadLimit = 67108864;  // 64 MiB

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

// Writes check value + payload to the ".tmp" twin and renames it over `path`.
Result<void> save_pipeline_cache(const std::filesystem::path& path, std::span<const std::uint8_t> payload);
// Saves and logs "pipeline cache: N KiB saved" or "pipeline cache: not saved: <reason>".
void pipeline_cache_thread(const std::filesystem::path& path, std::vector<std::uint8_t> payload);
// The payload of a valid file (9 bytes to 64 MiB + 8, check value matching); none otherwise.
std::optional<std::vector<std::uint8_t>> load_pipeline_cache(const std::filesystem::path& path);

// The host's pipeline cache: where its file lives, how to ask the GPU layer for the current data,
// and how much was last saved. The GPU layer's object itself stays with the renderer.
class PipelineCache {
public:
    using DataSource = std::function<std::optional<std::vector<std::uint8_t>>()>;

    // The host's cache for this adapter and device: none without the device's pipeline-cache feature,
    // the adapter's cache key or a pipelines folder. The file's payload seeds the GPU layer's cache
    // (data the driver rejects starts it empty), which becomes the device's shared pipeline cache.
    static std::optional<PipelineCache> open(const gpu::Adapter& adapter, gpu::Device device,
                                             const std::optional<std::filesystem::path>& pipelines_folder);
    // The file side alone: none without a key or a pipelines folder. Loads and logs the file's payload,
    // if valid, and hands it back through `initial`.
    static std::optional<PipelineCache> open(const std::optional<std::filesystem::path>& pipelines_folder,
                                             const std::optional<std::string>& key, DataSource data,
                                             std::optional<std::vector<std::uint8_t>>* initial = nullptr);
    // Saves on a "dv-pipecache" thread when the data grew (and stays within 64 MiB).
    void save();
    // Saves at frames 90, 600, 1800 and every non-zero multiple of 3600.
    void frame_step(std::uint64_t frame);
    static bool is_save_frame(std::uint64_t frame);

    const std::filesystem::path& path() const { return path_; }
    // The GPU layer's cache object (none for a cache opened on the file side alone).
    const gpu::PipelineCache& gpu_cache() const { return gpu_cache_; }
    std::uint64_t saved_size() const { return saved_size_; }

private:
    std::filesystem::path path_;
    DataSource data_;
    std::uint64_t saved_size_ = 0;
    gpu::PipelineCache gpu_cache_;
};

// The pipelines folder: "pipelines" beside the cache folder; none for a folder without a parent.
std::optional<std::filesystem::path> pipelines_folder_for(const std::filesystem::path& cache_folder);

}  // namespace dv::native
