#pragma once
// Small operations of the session's phases that stand on their own.
#include <cstdint>

namespace dv::world {
struct World;
}

namespace dv::session {

// Water probe around a centre: for each direction i from `first` to before `end` (45 degrees
// apart) and each radius of 60, 120, 250 and 450 m, a point that is not land, or is land inside a
// water area, adds one to `count`. Returns the new count; 2 or more reads as wide water.
std::uint32_t probe_openness(const world::World& world, double cx, double cz, std::int32_t first, std::int32_t end,
                             std::uint32_t count);

}  // namespace dv::session
