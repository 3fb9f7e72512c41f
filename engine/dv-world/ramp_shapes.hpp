#pragma once
// Drivable ramps the game places: straight ramps with a height profile and ramps along an arc.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dv::world {

struct RampShape {
    std::uint8_t kind = 0;  // 0 straight, 1 arc
    bool smooth = false;
    double flat_half_width = 0.0;
    std::vector<std::pair<double, double>> profile;  // (along, height), ascending along
    double inner_radius = 0, peak_radius = 0, outer_radius = 0, peak_height = 0;
    double start_heading = 0, end_heading = 0, fade_angle = 0;
    double x = 0, z = 0;
    double heading = 0;  // forward is (sin heading, cos heading)
    double half_width = 0, half_length = 0;
    double base_height = 0;
    bool ground = false;

    // The shape's own height at the point, without its base height.
    std::optional<double> surface_height(double px, double pz) const;
    bool contains(double px, double pz) const;
};

struct RampShapes {
    std::vector<RampShape> shapes;
    std::array<double, 4> box{};  // min x, min z, max x, max z

    static RampShapes from_shapes(std::vector<RampShape> shapes);
    bool ground_at(double x, double z) const;
    std::optional<double> surface_height(double x, double z, double ceiling, double slack) const;
};

}  // namespace dv::world
