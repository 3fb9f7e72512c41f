#include "dv-world/shore_ramps.hpp"

#include "dv-core/num.hpp"
#include "dv-world/play_area.hpp"
#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace dv::world {

namespace {

std::uint64_t ramp_key(double x, double z) {
    const auto cx = static_cast<std::uint32_t>(saturating_cast<std::int32_t>(std::floor(x / 24.0)));
    const auto cz = static_cast<std::uint32_t>(saturating_cast<std::int32_t>(std::floor(z / 24.0)));
    return (std::uint64_t{cx} << 32) | cz;
}

void trace_ring(const std::vector<double>& ring, const std::function<double(double)>& width_rule, const data::MapData& map,
                const World& world, std::vector<RampPiece>& out) {
    const std::size_t n = ring.size() / 2;
    const auto& b = map.bounds;
    auto near_bounds = [&](double x, double z) {
        return std::abs(x - b[0]) < 1 || std::abs(x - b[2]) < 1 || std::abs(z - b[1]) < 1 || std::abs(z - b[3]) < 1;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const double ax = ring[2 * i], az = ring[2 * i + 1], bx = ring[2 * j], bz = ring[2 * j + 1];
        const double dx = bx - ax, dz = bz - az;
        const double len = std::hypot(dx, dz);
        if (!(len >= 0.05)) continue;
        if (near_bounds(ax, az) && near_bounds(bx, bz)) continue;
        const double mx = (ax + bx) / 2, mz = (az + bz) / 2;
        const double ux = -dz / len, uz = dx / len;
        const bool L = world.is_water(mx + 1.5 * ux, mz + 1.5 * uz), R = world.is_water(mx - 1.5 * ux, mz - 1.5 * uz);
        double nx, nz;
        if (L && !R) {
            nx = ux;
            nz = uz;
        } else if (R && !L) {
            nx = -ux;
            nz = -uz;
        } else {
            continue;
        }
        bool beach = false;
        for (double k : {-40.0, -20.0, -5.0, 5.0, 20.0})
            if (world.sand_at(mx + k * nx, mz + k * nz)) {
                beach = true;
                break;
            }
        if (beach || world.is_water(mx - 8 * nx, mz - 8 * nz)) continue;
        const double count = std::max(std::ceil(len * 0.125), 1.0);
        if (!(count < 1e6)) continue;  // a damaged map's far-flung vertex
        double h_prev = world.heights.height_at(ax, az);
        for (double k = 0; k < count; k += 1.0) {
            const double px = ax + dx * k / count, pz = az + dz * k / count;
            const double qx = ax + dx * (k + 1) / count, qz = az + dz * (k + 1) / count;
            const double h = world.heights.height_at(qx, qz);
            const double top = std::isnan(h) ? h_prev : std::max(h_prev, h);
            if (top > -0.19999999999999996)
                out.push_back({float(px), float(pz), float(qx), float(qz), float(h_prev), float(h), float(nx), float(nz),
                               float(width_rule((h_prev + h) / 2))});
            h_prev = h;
        }
    }
}

}  // namespace

double ring_signed_area(const std::vector<double>& ring) {
    const std::size_t n = ring.size() / 2;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        sum += ring[2 * i] * ring[2 * j + 1] - ring[2 * j] * ring[2 * i + 1];
    }
    return sum / 2.0;
}

ShoreRamps ShoreRamps::build(const data::MapData& map, const World& world) {
    ShoreRamps r;
    std::map<std::uint32_t, double> group;
    for (const auto& a : map.areas)
        if (a.k == "water" && a.p.size() > 5 && a.id) group[*a.id] += std::abs(ring_signed_area(a.p));
    const auto water_width = [](double mean) { return std::max(mean, 0.0) * 1.5 + 6.0; };
    for (const auto& a : map.areas) {
        if (a.k != "water" || a.p.size() <= 5 || name_mentions_haven(a.name)) continue;
        const double g = a.id ? group[*a.id] : 0.0;
        const double own = std::abs(ring_signed_area(a.p));
        const double size = std::isnan(own) ? g : std::max(g, own);
        if (!(size > 1000000.0) && !std::isnan(size)) continue;
        trace_ring(a.p, water_width, map, world, r.pieces);
        for (const auto& h : a.h)
            if (h.size() > 5) trace_ring(h, water_width, map, world, r.pieces);
    }
    for (const auto& ring : map.land)
        if (ring.size() > 5) trace_ring(ring, [](double) { return 7.0; }, map, world, r.pieces);
    for (std::uint32_t i = 0; i < r.pieces.size(); ++i) {
        const RampPiece& p = r.pieces[i];
        const double xs[4] = {p.x0, p.x1, p.x0 + p.width * p.nx, p.x1 + p.width * p.nx};
        const double zs[4] = {p.z0, p.z1, p.z0 + p.width * p.nz, p.z1 + p.width * p.nz};
        const double mnx = *std::min_element(xs, xs + 4), mxx = *std::max_element(xs, xs + 4);
        const double mnz = *std::min_element(zs, zs + 4), mxz = *std::max_element(zs, zs + 4);
        const auto c0 = saturating_cast<std::int64_t>(std::floor((mnx - 1.5) / 24.0));
        const auto c1 = saturating_cast<std::int64_t>(std::floor((mxx + 1.5) / 24.0));
        const auto r0 = saturating_cast<std::int64_t>(std::floor((mnz - 1.5) / 24.0));
        const auto r1 = saturating_cast<std::int64_t>(std::floor((mxz + 1.5) / 24.0));
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > 4096) continue;  // a piece is at most 8 m long
        for (std::int64_t cx = c0; cx <= c1; ++cx)
            for (std::int64_t cz = r0; cz <= r1; ++cz)
                r.cells.push_back({(std::uint64_t(std::uint32_t(std::int32_t(cx))) << 32) | std::uint32_t(std::int32_t(cz)), i});
    }
    std::sort(r.cells.begin(), r.cells.end(),
              [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.piece < b.piece; });
    r.cells.shrink_to_fit();
    r.pieces.shrink_to_fit();
    return r;
}

std::optional<double> ShoreRamps::surface_height(double x, double z) const {
    if (cells.empty()) return std::nullopt;
    const std::uint64_t key = ramp_key(x, z);
    auto it = std::lower_bound(cells.begin(), cells.end(), key, [](const Entry& e, std::uint64_t k) { return e.key < k; });
    std::optional<double> best;
    for (; it != cells.end() && it->key == key; ++it) {
        const RampPiece& p = pieces[it->piece];
        const double dx = double(p.x1) - p.x0, dz = double(p.z1) - p.z0;
        const double len = std::max(std::hypot(dx, dz), 1e-6);
        const double along = ((x - p.x0) * dx + (z - p.z0) * dz) / len;
        if (along < -1.5 || along > len + 1.5) continue;
        const double out = (x - p.x0) * p.nx + (z - p.z0) * p.nz;
        if (out < 0 || out > p.width) continue;
        const double t = std::clamp(along / len, 0.0, 1.0);
        const double bank = p.h0 + (double(p.h1) - p.h0) * t;
        const double h = bank + (out / p.width) * (-1.5 - bank);
        if (!best || h > *best) best = h;
    }
    return best;
}

}  // namespace dv::world
