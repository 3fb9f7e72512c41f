#pragma once
// A fitted local frame for content placed by latitude and longitude around an anchor: two
// second-order polynomials stand in for the national grid conversion over one area, one from
// local metres to world metres and one back, fitted once from a 21 × 21 grid of exact conversions.
#include <array>
#include <functional>
#include <span>
#include <utility>

namespace dv::data {

struct QuadraticGeoTransform {
    std::array<double, 6> p{};  // first output: 1, u, v, u², uv, v²
    std::array<double, 6> q{};  // second output
    std::array<double, 2> centre{};

    // Least squares over samples (input a, input b, output 0, output 1); no samples give zeros.
    static QuadraticGeoTransform fit(std::array<double, 2> centre, std::span<const std::array<double, 4>> samples);
    std::pair<double, double> apply(double a, double b) const;
};

// The exact conversion the frame is fitted to: (latitude, longitude) in degrees to world (x, z).
using WgsToWorld = std::function<std::pair<double, double>(double lat, double lon)>;

struct GeoFrame {
    double lat0 = 0.0, lon0 = 0.0;
    QuadraticGeoTransform to_world;  // centre (0, 0)
    QuadraticGeoTransform to_local_fit;  // centre at the anchor's world position

    // box: two corners as (latitude, longitude) pairs.
    static GeoFrame fit(double lat0, double lon0, std::array<std::pair<double, double>, 2> box,
                        const WgsToWorld& wgs84_to_world);
    // World angle of the local +x direction at a local point.
    double heading(double x, double z) const;
    // Local position of a world point, refined by up to three Newton steps to 1e-9 m.
    std::pair<double, double> to_local(double world_x, double world_z) const;
};

// Local metres of a latitude/longitude around an anchor.
std::pair<double, double> geo_local(double lat0, double lon0, double lat, double lon);

}  // namespace dv::data
