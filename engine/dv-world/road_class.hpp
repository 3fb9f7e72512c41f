#pragma once
// What a road's kind text says when its own data is silent: whether it carries cars, what it
// costs to route over, its speed limit and its surface class.
#include <cstdint>
#include <optional>
#include <string_view>

namespace dv::world {

// Surface class codes; 4 to 8 are the ground kinds of the world queries.
inline constexpr std::uint8_t kSurfaceAsphalt = 0;
inline constexpr std::uint8_t kSurfaceKlinkers = 1;
inline constexpr std::uint8_t kSurfaceTegels = 2;
inline constexpr std::uint8_t kSurfaceGravel = 3;
inline constexpr std::uint8_t kSurfaceConcrete = 9;

bool is_car_road_kind(std::string_view kind);
double road_kind_cost_factor(std::string_view kind);
// km/h: the road's own limit unless absent or 0.
double road_speed_limit(std::string_view kind, std::optional<double> limit);
std::uint8_t road_surface_of(std::string_view kind, std::optional<std::string_view> surface_code);

}  // namespace dv::world
