#include "dv-world/vehicle_report.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>

namespace dv::world {

namespace {
// Every description carries the same plate: only its first two characters are ever shown.
constexpr std::string_view kPlate = "FF-308-P";
}  // namespace

std::uint32_t pack_paint_colour(const std::array<float, 3>& paint) {
    std::uint32_t packed = 0;
    for (const float c : paint) {
        // NaN clamps to itself and saturates to 0.
        const double v = std::round(static_cast<double>(std::clamp(c, 0.0f, 1.0f)) * 255.0);
        packed = (packed << 8) | saturating_cast<std::uint8_t>(v);
    }
    return packed;
}

VehicleReport describe_player_vehicle(const PlayerVehicleFacts& f) {
    VehicleReport r;
    r.police_role = f.role == "police";
    if (f.has_garage && f.police_description) {
        const std::string name = f.active_car_name ? f.active_car_name() : std::string();
        r.description = f.police_description(name, pack_paint_colour(f.paint), r.police_role, !f.two_wheeler, kPlate);
    }
    r.status_text = std::string(f.status_text);
    r.place = f.place_name ? f.place_name(f.x, f.z) : std::string();
    r.x = f.x;
    r.z = f.z;
    r.vx = f.vx;
    r.vz = f.vz;
    r.speed = f.speed;
    r.night = f.night_level > 0.5f;
    return r;
}

}  // namespace dv::world
