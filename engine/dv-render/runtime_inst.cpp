#include "dv-render/runtime_inst.hpp"

#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"

#include <cmath>
#include <cstring>

namespace dv::render {

namespace {

using M4 = std::array<float, 16>;

M4 mul(const M4& a, const M4& b) {
    M4 r{};
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = s;
        }
    return r;
}

std::array<float, 3> apply(const M4& m, float x, float y, float z) {
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

}  // namespace

std::pair<std::vector<GpuInstance>, std::vector<RuntimeSetRecord>> build_runtime_instances(
    const std::vector<RuntimeSet>& sets, const std::vector<SharedMeshInfo>& meshes) {
    std::vector<GpuInstance> out;
    std::vector<RuntimeSetRecord> records;
    std::size_t total = 0;
    for (const auto& s : sets) total += s.instances.size();
    out.reserve(total);
    records.reserve(sets.size());
    for (const RuntimeSet& set : sets) {
        RuntimeSetRecord rec;
        rec.first = static_cast<std::uint32_t>(out.size());
        rec.mesh = set.mesh;
        rec.material = set.material;
        rec.pass = set.pass;
        if (set.mesh >= meshes.size()) {
            for (const RuntimeInstance& ri : set.instances) out.push_back({{}, ri.color});
            records.push_back(std::move(rec));
            continue;
        }
        const SharedMeshInfo& mesh = meshes[set.mesh];
        const M4 base = {mesh.base_scale[0], 0, 0, 0, 0, mesh.base_scale[1], 0, 0, 0, 0, mesh.base_scale[2], 0,
                         mesh.base_offset[0], mesh.base_offset[1], mesh.base_offset[2], 1};
        for (const RuntimeInstance& ri : set.instances) {
            const auto i = static_cast<std::uint32_t>(out.size());
            const M4 m = {ri.m00, 0, ri.m20, 0, 0, ri.sy, 0, 0, ri.m02, 0, ri.m22, 0, ri.x, ri.y, ri.z, 1};
            bool finite = true;
            for (float v : m) finite = finite && std::isfinite(v);
            if (!finite) {
                out.push_back({{}, ri.color});
                continue;
            }
            std::array<float, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
            for (int c = 0; c < 8; ++c) {
                const auto p = apply(m, c & 1 ? mesh.bounds_max[0] : mesh.bounds_min[0],
                                     c & 2 ? mesh.bounds_max[1] : mesh.bounds_min[1],
                                     c & 4 ? mesh.bounds_max[2] : mesh.bounds_min[2]);
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
            }
            out.push_back({mul(m, base), ri.color});
            const auto cx = dv::saturating_cast<std::int32_t>(std::floor(ri.x / 256.0f));
            const auto cz = dv::saturating_cast<std::int32_t>(std::floor(ri.z / 256.0f));
            if (!rec.groups.empty()) {
                RuntimeGroup& g = rec.groups.back();
                const float x0 = static_cast<float>(g.cell_x) * 256.0f - 16.0f;
                const float z0 = static_cast<float>(g.cell_z) * 256.0f - 16.0f;
                if (g.first + g.count == i && ri.x >= x0 && ri.x < x0 + 288.0f && ri.z >= z0 && ri.z < z0 + 288.0f) {
                    ++g.count;
                    for (int k = 0; k < 3; ++k) {
                        g.min[k] = std::min(g.min[k], lo[k]);
                        g.max[k] = std::max(g.max[k], hi[k]);
                    }
                    continue;
                }
            }
            rec.groups.push_back({cx, cz, i, 1, lo, hi});
        }
        records.push_back(std::move(rec));
    }
    return {std::move(out), std::move(records)};
}

void RuntimeTable::set_runtime_instances(gpu::Device& device, gpu::Queue& queue, const std::string& chunk,
                                         const std::vector<RuntimeSet>& sets, const std::vector<SharedMeshInfo>& meshes) {
    clear_chunk_runtime(device, chunk);
    core::CategoryScope memory(core::MemCategory::RenderGpuHost);
    auto [instances, records] = build_runtime_instances(sets, meshes);
    ChunkRuntime rt;
    rt.sets = std::move(records);
    rt.instance_count = static_cast<std::uint32_t>(instances.size());
    if (!instances.empty()) {
        rt.buffer = device.create_buffer({"runtime instances", instances.size() * sizeof(GpuInstance),
                                          gpu::buffer_usage::Storage | gpu::buffer_usage::CopyDst});
        std::vector<std::uint8_t> bytes(instances.size() * sizeof(GpuInstance));
        std::memcpy(bytes.data(), instances.data(), bytes.size());
        queue.write_buffer(rt.buffer, 0, bytes);
    }
    table_[chunk] = std::move(rt);
    // Attaching to a resident chunk is the streaming part's; a chunk installed later attaches then.
}

void RuntimeTable::clear_chunk_runtime(gpu::Device& device, const std::string& chunk) {
    auto it = table_.find(chunk);
    if (it == table_.end()) return;
    if (it->second.buffer) device.destroy_buffer(it->second.buffer);
    table_.erase(it);
}

const ChunkRuntime* RuntimeTable::find(const std::string& chunk) const {
    auto it = table_.find(chunk);
    return it == table_.end() ? nullptr : &it->second;
}

}  // namespace dv::render
