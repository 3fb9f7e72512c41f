#include "dv-data/geo_frame.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace dv::data {

namespace {

constexpr double kLonMetres = 111412.84;
double rad(double deg) { return deg * std::numbers::pi / 180.0; }
double lon_scale(double lat0) { return kLonMetres * std::cos(rad(lat0)); }
double lat_scale(double lat0) { return 111132.954 - 559.822 * std::cos(2.0 * rad(lat0)); }

using Matrix = std::array<std::array<double, 6>, 6>;

std::array<double, 6> solve(Matrix a, std::array<double, 6> b) {
    for (std::size_t k = 0; k < 5; ++k) {
        std::size_t pivot = k;
        for (std::size_t r = k + 1; r < 6; ++r)
            if (std::abs(a[r][k]) >= std::abs(a[pivot][k])) pivot = r;
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        if (!(std::abs(a[k][k]) >= 1e-300)) continue;
        for (std::size_t r = k + 1; r < 6; ++r) {
            const double f = a[r][k] / a[k][k];
            for (std::size_t c = k; c < 6; ++c) a[r][c] -= f * a[k][c];
            b[r] -= f * b[k];
        }
    }
    std::array<double, 6> x{};
    for (std::size_t i = 6; i-- > 0;) {
        if (!(std::abs(a[i][i]) >= 1e-300)) {
            x[i] = 0.0;
            continue;
        }
        double s = b[i];
        for (std::size_t c = i + 1; c < 6; ++c) s -= a[i][c] * x[c];
        x[i] = s / a[i][i];
    }
    return x;
}

}  // namespace

std::pair<double, double> geo_local(double lat0, double lon0, double lat, double lon) {
    return {(lon - lon0) * kLonMetres * std::cos(rad(lat0)), -(lat - lat0) * lat_scale(lat0)};
}

QuadraticGeoTransform QuadraticGeoTransform::fit(std::array<double, 2> centre, std::span<const std::array<double, 4>> samples) {
    QuadraticGeoTransform t;
    t.centre = centre;
    if (samples.empty()) return t;
    Matrix m{};
    std::array<double, 6> r0{}, r1{};
    for (const auto& s : samples) {
        const double u = (s[0] - centre[0]) / 10000.0, v = (s[1] - centre[1]) / 10000.0;
        const std::array<double, 6> basis = {1.0, u, v, u * u, u * v, v * v};
        for (std::size_t i = 0; i < 6; ++i) {
            for (std::size_t j = 0; j < 6; ++j) m[i][j] += basis[i] * basis[j];
            r0[i] += basis[i] * s[2];
            r1[i] += basis[i] * s[3];
        }
    }
    t.p = solve(m, r0);
    t.q = solve(m, r1);
    return t;
}

std::pair<double, double> QuadraticGeoTransform::apply(double a, double b) const {
    const double u = (a - centre[0]) / 10000.0, v = (b - centre[1]) / 10000.0;
    return {p[0] + p[1] * u + p[2] * v + p[3] * u * u + p[4] * u * v + p[5] * v * v,
            q[0] + q[1] * u + q[2] * v + q[3] * u * u + q[4] * u * v + q[5] * v * v};
}

GeoFrame GeoFrame::fit(double lat0, double lon0, std::array<std::pair<double, double>, 2> box,
                       const WgsToWorld& wgs84_to_world) {
    GeoFrame f;
    f.lat0 = lat0;
    f.lon0 = lon0;
    const double x1 = geo_local(lat0, lon0, lat0, box[0].second).first;
    const double x2 = geo_local(lat0, lon0, lat0, box[1].second).first;
    const double z1 = geo_local(lat0, lon0, box[0].first, lon0).second;
    const double z2 = geo_local(lat0, lon0, box[1].first, lon0).second;
    std::vector<std::array<double, 4>> samples;
    samples.reserve(441);
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            const double x = x1 + i * (x2 - x1) / 20.0;
            const double z = z2 + j * (z1 - z2) / 20.0;
            const double lon = lon0 + x / lon_scale(lat0);
            const double lat = lat0 - z / lat_scale(lat0);
            const auto [wx, wz] = wgs84_to_world(lat, lon);
            samples.push_back({x, z, wx, wz});
        }
    f.to_world = QuadraticGeoTransform::fit({0.0, 0.0}, samples);
    const auto [ax, az] = wgs84_to_world(lat0, lon0);
    for (auto& s : samples) s = {s[2], s[3], s[0], s[1]};
    f.to_local_fit = QuadraticGeoTransform::fit({ax, az}, samples);
    return f;
}

double GeoFrame::heading(double x, double z) const {
    const auto& t = to_world;
    const double u = (x - t.centre[0]) / 10000.0, v = (z - t.centre[1]) / 10000.0;
    const double dx = (t.p[1] + 2.0 * t.p[3] * u + t.p[4] * v) / 10000.0;
    const double dz = (t.q[1] + 2.0 * t.q[3] * u + t.q[4] * v) / 10000.0;
    return std::atan2(dz, dx);
}

std::pair<double, double> GeoFrame::to_local(double wx, double wz) const {
    auto [x, z] = to_local_fit.apply(wx, wz);
    const auto& t = to_world;
    for (int step = 0; step < 3; ++step) {
        const auto [px, pz] = t.apply(x, z);
        const double rx = wx - px, rz = wz - pz;
        if (std::abs(rx) < 1e-9 && std::abs(rz) < 1e-9) break;
        const double u = (x - t.centre[0]) / 10000.0, v = (z - t.centre[1]) / 10000.0;
        const double a = (t.p[1] + 2.0 * t.p[3] * u + t.p[4] * v) / 10000.0;
        const double b = (t.p[2] + t.p[4] * u + 2.0 * t.p[5] * v) / 10000.0;
        const double c = (t.q[1] + 2.0 * t.q[3] * u + t.q[4] * v) / 10000.0;
        const double d = (t.q[2] + t.q[4] * u + 2.0 * t.q[5] * v) / 10000.0;
        const double det = a * d - b * c;
        if (det == 0.0 || !std::isfinite(det)) break;  // singular: keep the current point
        x += (rx * d - b * rz) / det;
        z += (a * rz - c * rx) / det;
    }
    return {x, z};
}

}  // namespace dv::data
