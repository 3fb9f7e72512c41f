#include "dv-render/world_pipelines.hpp"

#include "dv-core/thread.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-render/shaders.hpp"

#include <atomic>
#include <mutex>

namespace dv::render {

namespace {

struct CacheSlot {
    std::mutex mutex;
    std::optional<gpu::Device> device;
    gpu::PipelineCache cache;
};

// The one process-wide slot the system names.
CacheSlot& cache_slot() {
    static CacheSlot slot;
    return slot;
}

}  // namespace

std::optional<gpu::PipelineCache> shared_pipeline_cache(const gpu::Device& device) {
    CacheSlot& s = cache_slot();
    std::lock_guard lock(s.mutex);
    if (!s.device || !(*s.device == device) || !s.cache) return std::nullopt;
    return s.cache;
}

void set_pipeline_cache_slot(const gpu::Device& device, const gpu::PipelineCache& cache) {
    CacheSlot& s = cache_slot();
    std::lock_guard lock(s.mutex);
    s.device = device;
    s.cache = cache;
}

void clear_pipeline_cache_slot(const gpu::Device& device) {
    CacheSlot& s = cache_slot();
    std::lock_guard lock(s.mutex);
    if (s.device && *s.device == device) {
        s.device.reset();
        s.cache.reset();
    }
}

unsigned base_pipeline_workers(unsigned hardware) { return hardware == 0 ? 2 : std::min(hardware, 4u); }

std::array<gpu::RenderPipeline, 6> create_world_pipelines(gpu::Device& device, const WorldPipelineContext& ctx,
                                                          const gpu::ShaderModule& module, unsigned workers) {
    static constexpr std::pair<int, int> kJobs[6] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
    std::array<gpu::RenderPipeline, 6> out;
    if (workers == 0) workers = base_pipeline_workers(std::thread::hardware_concurrency());
    if (workers <= 1) {
        for (int j = 0; j < 6; ++j)
            out[j] = device.create_render_pipeline(world_pipeline_desc(ctx, kJobs[j].first, kJobs[j].second, module));
        return out;
    }
    std::atomic<int> next{0};
    std::array<std::mutex, 6> locks;
    {
        std::vector<std::jthread> pool;
        for (unsigned w = 0; w < workers; ++w)
            pool.emplace_back([&] {
                for (int j = next.fetch_add(1); j <= 5; j = next.fetch_add(1)) {
                    auto p = device.create_render_pipeline(world_pipeline_desc(ctx, kJobs[j].first, kJobs[j].second, module));
                    std::lock_guard lock(locks[j]);
                    out[j] = std::move(p);
                }
            });
    }
    return out;
}

gpu::RenderPipeline create_people_pipeline(gpu::Device& device, const PeopleContext& ctx, int kind) {
    return device.create_render_pipeline(people_pipeline_desc(ctx, kind, shared_pipeline_cache(device).value_or(nullptr)));
}

gpu::RenderPipeline create_part_pipeline(gpu::Device& device, const FurnitureContext& ctx, const std::string& label,
                                         const gpu::ColorTargetState& target, bool depth_write) {
    return device.create_render_pipeline(
        part_pipeline_desc(ctx, label, target, depth_write, shared_pipeline_cache(device).value_or(nullptr)));
}

std::optional<SpecPipelines> spawn_spec_pipelines(gpu::Device device, gpu::PipelineLayout layout,
                                                  std::optional<VariantPlan> plan, bool skip_cuts) {
    if (!plan) return std::nullopt;
    auto [tx, rx] = core::channel<VariantTable>();
    auto cache = shared_pipeline_cache(device);
    auto body = [device, layout, plan = *plan, skip_cuts, cache, tx = std::move(tx)]() mutable {
        std::vector<std::pair<std::mutex, VariantPair>> slots(plan.group_count);
        std::atomic<std::uint32_t> next{0};
        WorldPipelineContext ctx{layout, plan.sample_count, cache.value_or(nullptr)};
        {
            std::vector<std::jthread> pool;
            for (int w = 0; w < 2; ++w)
                pool.emplace_back([&] {
                    for (std::uint32_t g = next.fetch_add(1); g < plan.group_count; g = next.fetch_add(1)) {
                        const bool a = plan.flags[2 * g];
                        const bool b = plan.flags[2 * g + 1];
                        if (!a && !b) continue;
                        auto module = device.create_shader_module(
                            {"world variant", variant_module_source(g, plan.phone, plan.solid_walls, skip_cuts)});
                        VariantPair pair;
                        if (a) pair.first = device.create_render_pipeline(variant_pipeline_desc(ctx, 0, module));
                        if (b) pair.second = device.create_render_pipeline(variant_pipeline_desc(ctx, 1, module));
                        std::lock_guard lock(slots[g].first);
                        slots[g].second = std::move(pair);
                    }
                });
        }
        VariantTable table;
        for (auto& s : slots) table.push_back(std::move(s.second));
        tx.send(std::move(table));  // a frame thread that has gone drops it
    };
    auto thread = core::spawn_named("dv-spec-pipelines", std::move(body));
    if (!thread) return std::nullopt;
    return SpecPipelines{std::move(rx), std::move(*thread)};
}

void poll_spec_pipelines(std::optional<SpecPipelines>& spec, VariantTable& table) {
    if (!spec) return;
    auto r = spec->receiver.try_recv();
    if (r) {
        table = std::move(*r);
    } else if (r.error() == core::RecvError::Empty) {
        return;
    }
    if (spec->thread.joinable()) spec->thread.join();
    spec.reset();
}

Result<std::vector<std::uint8_t>> load_fleet_index(std::optional<std::vector<std::uint8_t>> bytes) {
    if (!bytes) return fail("fleet index missing");
    return std::move(*bytes);
}

std::optional<std::string> look_text(const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) return std::nullopt;
    if (data::utf8_error(*bytes)) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace dv::render
