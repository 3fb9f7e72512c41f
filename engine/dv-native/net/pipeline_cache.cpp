#include "dv-native/net/pipeline_cache.hpp"

#include "dv-core/log.hpp"
#include "dv-core/thread.hpp"
#include "dv-render/world_pipelines.hpp"

#include <fstream>
#include <iterator>

namespace dv::native {

namespace fs = std::filesystem;

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const auto b : bytes) {
        h ^= b;
        h *= 0x100000001b3ULL;
    }
    return h;
}

Result<void> save_pipeline_cache(const fs::path& path, std::span<const std::uint8_t> payload) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return fail(ec.message());
    }
    std::vector<std::uint8_t> image(8 + payload.size());
    const std::uint64_t check = fnv1a64(payload);
    for (int i = 0; i < 8; ++i) image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(check >> (8 * i));
    std::copy(payload.begin(), payload.end(), image.begin() + 8);
    fs::path tmp = path;
    tmp.replace_extension(".tmp");
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return fail("cannot create " + tmp.string());
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        out.close();
        if (!out) return fail("cannot write " + tmp.string());
    }
    fs::rename(tmp, path, ec);
    if (ec) return fail(ec.message());
    return {};
}

void pipeline_cache_thread(const fs::path& path, std::vector<std::uint8_t> payload) {
    if (auto r = save_pipeline_cache(path, payload); r)
        core::log_line("pipeline cache: " + std::to_string(payload.size() / 1024) + " KiB saved");
    else
        core::log_line("pipeline cache: not saved: " + r.error());
}

std::optional<std::vector<std::uint8_t>> load_pipeline_cache(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size < 9 || size > kPipelinePayloadLimit + 8) return std::nullopt;
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 9 || data.size() > kPipelinePayloadLimit + 8) return std::nullopt;
    std::uint64_t check = 0;
    for (int i = 0; i < 8; ++i) check |= std::uint64_t{data[static_cast<std::size_t>(i)]} << (8 * i);
    std::vector<std::uint8_t> payload(data.begin() + 8, data.end());
    if (fnv1a64(payload) != check) return std::nullopt;
    return payload;
}

std::optional<fs::path> pipelines_folder_for(const fs::path& cache_folder) {
    const auto parent = cache_folder.parent_path();
    if (parent.empty() || parent == cache_folder) return std::nullopt;
    return parent / "pipelines";
}

std::optional<PipelineCache> PipelineCache::open(const std::optional<fs::path>& pipelines_folder,
                                                 const std::optional<std::string>& key, DataSource data,
                                                 std::optional<std::vector<std::uint8_t>>* initial) {
    if (!key || !pipelines_folder) return std::nullopt;
    PipelineCache cache;
    cache.path_ = *pipelines_folder / (*key + ".bin");
    cache.data_ = std::move(data);
    auto payload = load_pipeline_cache(cache.path_);
    cache.saved_size_ = payload ? payload->size() : 0;
    core::log_line("pipeline cache: " + std::to_string(cache.saved_size_ / 1024) + " KiB from disk");
    if (initial) *initial = std::move(payload);
    return cache;
}

std::optional<PipelineCache> PipelineCache::open(const gpu::Adapter& adapter, gpu::Device device,
                                                 const std::optional<fs::path>& pipelines_folder) {
    if (!device.features().contains(gpu::Feature::PipelineCache)) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> payload;
    auto cache = open(pipelines_folder, adapter.pipeline_cache_key(), {}, &payload);
    if (!cache) return std::nullopt;
    gpu::PipelineCacheDesc desc{"dravena pipelines", payload ? std::move(*payload) : std::vector<std::uint8_t>{}, true};
    cache->gpu_cache_ = device.create_pipeline_cache(desc);
    render::set_pipeline_cache_slot(device, cache->gpu_cache_);
    cache->data_ = [device, gpu_cache = cache->gpu_cache_]() mutable -> std::optional<std::vector<std::uint8_t>> {
        auto data = device.pipeline_cache_data(gpu_cache);
        if (data.empty()) return std::nullopt;
        return data;
    };
    return cache;
}

void PipelineCache::save() {
    if (!data_) return;
    auto data = data_();
    if (!data) return;
    if (data->size() <= saved_size_ || data->size() > kPipelinePayloadLimit) return;
    saved_size_ = data->size();
    auto t = core::spawn_named("dv-pipecache",
                               [path = path_, d = std::move(*data)]() mutable { pipeline_cache_thread(path, std::move(d)); });
    if (t) t->detach();
}

bool PipelineCache::is_save_frame(std::uint64_t frame) {
    return frame == 90 || frame == 600 || frame == 1800 || (frame != 0 && frame % 3600 == 0);
}

void PipelineCache::frame_step(std::uint64_t frame) {
    if (is_save_frame(frame)) save();
}

}  // namespace dv::native
