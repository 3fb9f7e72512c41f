// Hostile meshes handed to the physics world: registering never crashes and checks everything
// before allocating by the tile; an accepted mesh cooks, answers rays and carries a body that
// never leaves the step with a non-finite state.
#include "dv-physics/physics.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace dv::physics;

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Layout: u16 vertex value count, then that many f32, then u32 indices to the end.
    if (size < 2) return 0;
    std::uint16_t count;
    std::memcpy(&count, data, 2);
    std::size_t at = 2;
    std::vector<float> vertices;
    for (std::size_t i = 0; i < count && at + 4 <= size; ++i, at += 4) {
        float f;
        std::memcpy(&f, data + at, 4);
        vertices.push_back(f);
    }
    std::vector<std::uint32_t> indices;
    for (; at + 4 <= size; at += 4) {
        std::uint32_t v;
        std::memcpy(&v, data + at, 4);
        indices.push_back(v);
    }
    PhysicsWorld world;
    const bool ok = world.register_tile(1, vertices, indices, (size & 1) != 0);
    bool valid = vertices.size() >= 9 && vertices.size() % 3 == 0 && indices.size() >= 3 && indices.size() % 3 == 0;
    for (std::uint32_t i : indices) valid = valid && i < vertices.size() / 3;
    for (float f : vertices) valid = valid && std::isfinite(f);
    if (ok != valid) __builtin_trap();
    if (!ok) {
        if (world.tile_stats().uncooked_tiles != 0) __builtin_trap();
        return 0;
    }
    world.ensure_tiles_around(Vec3{vertices[0], 0.0f, vertices[2]}, 1.0e6f);
    if (!world.tile_cooked(1)) __builtin_trap();
    const RayHit hit = world.raycast(Vec3{vertices[0], vertices[1] + 10.0f, vertices[2]}, Vec3{0.0f, -1.0f, 0.0f}, 100.0f);
    if (hit.hit && !(hit.distance >= 0.0f && hit.distance <= 100.0f)) __builtin_trap();
    BodySpec car;
    car.position = {vertices[0], vertices[1] + 2.0f, vertices[2]};
    car.half_extents = {0.9f, 0.5f, 2.2f};
    car.mass = 1200.0f;
    car.tag = kTagPlayer;
    const std::uint32_t id = world.add_body(car);
    for (int i = 0; i < 4; ++i) world.step();
    const BodyPose p = world.body_pose(id);
    if (!finite(p.position) || !finite(world.body_velocity(id))) __builtin_trap();
    world.remove_tile(1);
    return 0;
}
