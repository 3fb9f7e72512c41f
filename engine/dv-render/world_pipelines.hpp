#pragma once
// World pipelines at run time: the process-wide pipeline cache slot, the six base pipelines built
// on scoped workers, and the speculative variant compiler on the thread "dv-spec-pipelines".
#include "dv-core/channel.hpp"
#include "dv-core/result.hpp"
#include "dv-render/gpu.hpp"

#include <array>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace dv::render {

// The slot holds a device and its cache; every pipeline creation asks it for the cache.
std::optional<gpu::PipelineCache> shared_pipeline_cache(const gpu::Device& device);
void set_pipeline_cache_slot(const gpu::Device& device, const gpu::PipelineCache& cache);
void clear_pipeline_cache_slot(const gpu::Device& device);

// The base set in its fixed order: (A, opaque), (B, opaque), (A, blended), (B, blended), (A, shadow),
// (B, shadow). `workers` of 0 reads the machine's parallelism (capped at 4, 2 when unknown).
std::array<gpu::RenderPipeline, 6> create_world_pipelines(gpu::Device& device, const WorldPipelineContext& ctx,
                                                          const gpu::ShaderModule& module, unsigned workers = 0);
unsigned base_pipeline_workers(unsigned hardware);

gpu::RenderPipeline create_people_pipeline(gpu::Device& device, const PeopleContext& ctx, int kind);
gpu::RenderPipeline create_part_pipeline(gpu::Device& device, const FurnitureContext& ctx, const std::string& label,
                                         const gpu::ColorTargetState& target, bool depth_write);

using VariantPair = std::pair<gpu::RenderPipeline, gpu::RenderPipeline>;  // layout A, layout B
using VariantTable = std::vector<VariantPair>;

struct SpecPipelines {
    core::Receiver<VariantTable> receiver;
    std::thread thread;  // joined by the owner; it ends after its one send
};

// Starts "dv-spec-pipelines" for a plan; none without a plan. `skip_cuts` is the "cuts" entry of
// the render switches.
std::optional<SpecPipelines> spawn_spec_pipelines(gpu::Device device, gpu::PipelineLayout layout,
                                                  std::optional<VariantPlan> plan, bool skip_cuts);

// The frame thread's pick-up: a table replaces `table` and drops the receiver; a disconnected
// channel drops the receiver; an empty one changes nothing.
void poll_spec_pipelines(std::optional<SpecPipelines>& spec, VariantTable& table);

Result<std::vector<std::uint8_t>> load_fleet_index(std::optional<std::vector<std::uint8_t>> bytes);
std::optional<std::string> look_text(const std::optional<std::vector<std::uint8_t>>& bytes);

}  // namespace dv::render
