#include "dv-session/small_ops.hpp"

#include "dv-world/world.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace dv::session {

namespace {
constexpr std::array<double, 4> kProbeRadii = {60.0, 120.0, 250.0, 450.0};
}  // namespace

std::uint32_t probe_openness(const world::World& world, double cx, double cz, std::int32_t first, std::int32_t end,
                             std::uint32_t count) {
    for (std::int32_t i = first; i < end; ++i) {
        const double a = static_cast<double>(i) * (std::numbers::pi / 4.0);
        for (const double r : kProbeRadii) {
            const double x = cx + r * std::cos(a);
            const double z = cz + r * std::sin(a);
            if (!world.is_land(x, z) || world.in_water_area(x, z)) ++count;
        }
    }
    return count;
}

}  // namespace dv::session
