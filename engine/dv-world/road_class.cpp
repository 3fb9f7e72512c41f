#include "dv-world/road_class.hpp"

#include <array>

namespace dv::world {

bool is_car_road_kind(std::string_view kind) {
    static constexpr std::array<std::string_view, 14> kCarKinds{
        "motorway",       "motorway_link", "trunk",          "trunk_link",   "primary",
        "primary_link",   "secondary",     "secondary_link", "tertiary",     "tertiary_link",
        "unclassified",   "residential",   "living_street",  "service"};
    for (auto k : kCarKinds)
        if (k == kind) return true;
    return false;
}

double road_kind_cost_factor(std::string_view kind) {
    if (kind == "residential" || kind == "living_street") return 1.15;
    if (kind == "service") return 1.6;
    return 1.0;
}

double road_speed_limit(std::string_view kind, std::optional<double> limit) {
    if (limit && *limit != 0.0) return *limit;
    if (kind == "residential") return 30.0;
    if (kind == "living_street") return 15.0;
    return 50.0;
}

std::uint8_t road_surface_of(std::string_view kind, std::optional<std::string_view> surface_code) {
    if (surface_code && surface_code->size() == 1) {
        switch ((*surface_code)[0]) {
            case 'a': return kSurfaceAsphalt;
            case 'c':
            case 'l': return kSurfaceConcrete;
            case 'g':
            case 's':
            case 'n': return kSurfaceGravel;
            case 'k': return kSurfaceKlinkers;
            default: break;
        }
    }
    if (kind == "path" || kind == "footway") return kSurfaceTegels;
    if (kind == "track") return kSurfaceGravel;
    if (kind == "service" || kind == "pedestrian" || kind == "residential" || kind == "living_street")
        return kSurfaceKlinkers;
    // "cycleway" is red asphalt, which shares the asphalt class.
    return kSurfaceAsphalt;
}

}  // namespace dv::world
