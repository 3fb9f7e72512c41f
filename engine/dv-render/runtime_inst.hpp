#pragma once
// Runtime instances: copies of the renderer's shared meshes that the game places into a chunk
// (the garden kit), grouped per 256 m cell and uploaded into one instance buffer per chunk.
#include "dv-gpu/gpu.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dv::render {

struct RuntimeInstance {
    float m00 = 1, m20 = 0, m02 = 0, m22 = 1;
    std::array<float, 4> color{1, 1, 1, 1};
    float x = 0, y = 0, z = 0;
    float sy = 1;
};

struct RuntimeSet {
    std::vector<RuntimeInstance> instances;
    std::uint32_t mesh = 0;
    std::uint32_t material = 0;
    std::uint8_t pass = 0;
};

// What runtime instances read of a shared mesh.
struct SharedMeshInfo {
    std::array<float, 3> bounds_min{}, bounds_max{};
    std::array<float, 3> base_offset{};
    std::array<float, 3> base_scale{1, 1, 1};
    std::array<std::uint8_t, 2> classes{};
    std::uint8_t draw_flags = 0;
};

struct GpuInstance {
    std::array<float, 16> model{};  // column-major
    std::array<float, 4> color{};
};
static_assert(sizeof(GpuInstance) == 80);

struct RuntimeGroup {
    std::int32_t cell_x = 0, cell_z = 0;
    std::uint32_t first = 0, count = 0;
    std::array<float, 3> min{}, max{};
};

struct RuntimeSetRecord {
    std::vector<RuntimeGroup> groups;
    std::uint32_t first = 0;
    std::uint32_t mesh = 0;
    std::uint32_t material = 0;
    std::uint8_t pass = 0;
};

struct ChunkRuntime {
    std::vector<RuntimeSetRecord> sets;
    gpu::Buffer buffer;  // "runtime instances", none without instances
    std::uint32_t instance_count = 0;
};

// The instances and records of a chunk's sets, before upload.
std::pair<std::vector<GpuInstance>, std::vector<RuntimeSetRecord>> build_runtime_instances(
    const std::vector<RuntimeSet>& sets, const std::vector<SharedMeshInfo>& meshes);

// The renderer's runtime table: chunk name to its runtime instances.
class RuntimeTable {
public:
    void set_runtime_instances(gpu::Device& device, gpu::Queue& queue, const std::string& chunk,
                               const std::vector<RuntimeSet>& sets, const std::vector<SharedMeshInfo>& meshes);
    void clear_chunk_runtime(gpu::Device& device, const std::string& chunk);
    const ChunkRuntime* find(const std::string& chunk) const;
    std::size_t size() const { return table_.size(); }

private:
    std::map<std::string, ChunkRuntime> table_;
};

}  // namespace dv::render
