#pragma once
// The world's own index of static colliders (tile meshes, tile boxes, fixed bodies), bucketed in
// 64 m cells, so that ray casts against the static world touch only the shapes near the ray and
// never depend on the engine's broad phase. Dynamic bodies are never listed.
#include "dv-physics/types.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class btCollisionShape;

namespace dv::physics {

struct Bounds {
    Vec3 min, max;
};

class QueryGrid {
public:
    static constexpr float kCellSize = 64.0f;
    // Past this many cells a ray scans every entry instead of walking cells.
    static constexpr std::uint64_t kMaxRayCells = 2048;
    // An entry whose bounds would cover more cells than this (a hostile or absurd mesh) is kept on
    // a short list that every ray checks, instead of in billions of cells.
    static constexpr std::uint64_t kMaxEntryCells = 4096;

    struct Entry {
        std::shared_ptr<const btCollisionShape> shape;  // null: empty entry
        Bounds bounds;
        Quat rotation;
        Vec3 translation;
    };

    std::uint32_t insert(std::shared_ptr<const btCollisionShape> shape, Quat rotation, Vec3 translation);
    void remove(std::uint32_t id);
    void shift(Vec3 d);
    RayHit raycast(Vec3 origin, Vec3 direction, float max_distance) const;

    static std::int32_t cell_of(float c);
    const std::vector<Entry>& entries() const { return entries_; }
    const std::vector<std::uint32_t>* cell(std::int32_t cx, std::int32_t cz) const;
    std::size_t live_count() const { return entries_.size() - free_.size(); }

private:
    void list_in_cells(std::uint32_t id);
    void unlist_from_cells(std::uint32_t id);

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> free_;
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> oversize_;
};

// World bounding box of a shape at a pose.
Bounds shape_bounds(const btCollisionShape& shape, Quat rotation, Vec3 translation);

// First hit of a ray (unit direction) on one shape at a pose, up to max_distance; solid shapes
// hit at distance 0 when the ray starts inside. Returns false when there is no hit.
bool ray_shape(const btCollisionShape& shape, Quat rotation, Vec3 translation, Vec3 origin, Vec3 unit_dir,
               float max_distance, float& distance, Vec3& normal);

}  // namespace dv::physics
