#include "dv-world/play_area.hpp"

#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>

namespace dv::world {

std::optional<PlayArea> build_play_area(const data::MapData& map, const World& world) {
    core::SliceBudget budget;
    return build_play_area(map, world, budget).run();
}

core::Task<std::optional<PlayArea>> build_play_area(const data::MapData& map, const World& world,
                                                    core::SliceBudget& budget) {
    if (!map.region || !map.region->country || *map.region->country == "nl") co_return std::nullopt;
    const auto& b = map.bounds;
    const double width = b[2] - b[0], depth = b[3] - b[1];
    if (!(b[0] < b[2]) || !(b[1] < b[3]) || !(width <= 80000.0) || !(depth <= 80000.0)) co_return std::nullopt;
    PlayArea a;
    a.cols = static_cast<std::uint64_t>(std::ceil(width / 50.0)) + 1;
    a.rows = static_cast<std::uint64_t>(std::ceil(depth / 50.0)) + 1;
    a.x0 = b[0];
    a.z0 = b[1];
    std::vector<std::uint8_t> mask(a.cols * a.rows, 0);
    auto mark = [&](double x, double z) {
        const double i = std::floor((x - a.x0) / 50.0), j = std::floor((z - a.z0) / 50.0);
        if (i >= 0.0 && j >= 0.0 && i < static_cast<double>(a.cols) && j < static_cast<double>(a.rows))
            mask[static_cast<std::uint64_t>(i) + a.cols * static_cast<std::uint64_t>(j)] = 1;
    };
    // Marks every 25 m along a → b; `last` includes b itself.
    auto mark_line = [&](double ax, double az, double bx, double bz, bool last) {
        const double len = std::hypot(bx - ax, bz - az);
        const double n = std::max(1.0, std::ceil(len / 25.0));
        if (!(n < 1e7)) return;  // a damaged map's far-flung node
        const auto steps = static_cast<std::uint64_t>(n);
        for (std::uint64_t k = 0; k < steps + (last ? 1 : 0); ++k) {
            const double t = static_cast<double>(k) / n;
            mark(ax + (bx - ax) * t, az + (bz - az) * t);
        }
    };
    const std::uint64_t nodes = map.nodes.size() / 2;
    for (const auto& r : map.roads) {
        co_await budget.tick();
        if (r.n.size() < 2) continue;
        for (std::size_t i = 0; i + 1 < r.n.size(); ++i) {
            if (r.n[i] >= nodes || r.n[i + 1] >= nodes) continue;
            mark_line(map.nodes[2 * r.n[i]], map.nodes[2 * r.n[i] + 1], map.nodes[2 * r.n[i + 1]],
                      map.nodes[2 * r.n[i + 1] + 1], true);
        }
    }
    for (const auto& bl : map.buildings) {
        co_await budget.tick();
        if (bl.p.size() >= 2) mark(bl.p[0], bl.p[1]);
    }
    for (const auto& p : map.places) mark(p.p[0], p.p[1]);
    std::vector<double> xs;
    for (const auto& ar : map.areas) {
        co_await budget.tick();
        const std::size_t v = ar.p.size() / 2;
        if (v < 3) continue;
        double zmin = INFINITY, zmax = -INFINITY;
        for (std::size_t k = 0; k < v; ++k) {
            const std::size_t k1 = (k + 1) % v;
            mark_line(ar.p[2 * k], ar.p[2 * k + 1], ar.p[2 * k1], ar.p[2 * k1 + 1], false);
            zmin = std::min(zmin, ar.p[2 * k + 1]);
            zmax = std::max(zmax, ar.p[2 * k + 1]);
        }
        const double j0 = std::max(0.0, std::ceil((zmin - a.z0) / 50.0 - 0.5));
        const double j1 = std::min(std::floor((zmax - a.z0) / 50.0 - 0.5), static_cast<double>(a.rows) - 1.0);
        for (double jf = j0; jf <= j1; jf += 1.0) {
            const double zc = a.z0 + 50.0 * (jf + 0.5);
            xs.clear();
            for (std::size_t k = 0; k < v; ++k) {
                const std::size_t k1 = (k + 1) % v;
                const double xk = ar.p[2 * k], zk = ar.p[2 * k + 1], xk1 = ar.p[2 * k1], zk1 = ar.p[2 * k1 + 1];
                if ((zc >= zk) != (zc >= zk1)) xs.push_back(xk + (xk1 - xk) * (zc - zk) / (zk1 - zk));
            }
            std::sort(xs.begin(), xs.end());
            for (std::size_t p = 0; p + 1 < xs.size(); p += 2) {
                const double hi = std::min(std::floor((xs[p + 1] - a.x0) / 50.0 - 0.5), static_cast<double>(a.cols) - 1.0);
                if (hi < 0.0) continue;
                const double lo = std::max(0.0, std::ceil((xs[p] - a.x0) / 50.0 - 0.5));
                for (double i = lo; i <= hi; i += 1.0)
                    mask[static_cast<std::uint64_t>(i) + a.cols * static_cast<std::uint64_t>(jf)] = 1;
            }
        }
    }
    for (std::uint64_t j = 0; j < a.rows; ++j) {
        // A water test per cell is the costly part on a large map.
        co_await budget.checkpoint();
        for (std::uint64_t i = 0; i < a.cols; ++i) {
            auto& m = mask[i + a.cols * j];
            if (!m && world.is_water(a.x0 + 50.0 * (static_cast<double>(i) + 0.5), a.z0 + 50.0 * (static_cast<double>(j) + 0.5)))
                m = 1;
        }
    }
    if (std::find(mask.begin(), mask.end(), 1) == mask.end()) co_return std::nullopt;
    std::vector<std::uint32_t> D(mask.size());
    for (std::size_t k = 0; k < D.size(); ++k) D[k] = mask[k] ? 0u : 2147483647u;
    const std::uint64_t C = a.cols, R = a.rows;
    co_await budget.checkpoint();
    for (std::uint64_t j = 0; j < R; ++j)
        for (std::uint64_t i = 0; i < C; ++i) {
            std::uint32_t& d = D[i + C * j];
            if (i > 0) d = std::min(d, D[i - 1 + C * j] + 50);
            if (j > 0) {
                d = std::min(d, D[i + C * (j - 1)] + 50);
                if (i > 0) d = std::min(d, D[i - 1 + C * (j - 1)] + 71);
                if (i + 1 < C) d = std::min(d, D[i + 1 + C * (j - 1)] + 71);
            }
        }
    for (std::uint64_t j = R; j-- > 0;)
        for (std::uint64_t i = C; i-- > 0;) {
            std::uint32_t& d = D[i + C * j];
            if (i + 1 < C) d = std::min(d, D[i + 1 + C * j] + 50);
            if (j + 1 < R) {
                d = std::min(d, D[i + C * (j + 1)] + 50);
                if (i + 1 < C) d = std::min(d, D[i + 1 + C * (j + 1)] + 71);
                if (i > 0) d = std::min(d, D[i - 1 + C * (j + 1)] + 71);
            }
        }
    a.values.resize(D.size());
    for (std::size_t k = 0; k < D.size(); ++k) a.values[k] = static_cast<std::uint16_t>(std::min<std::uint32_t>(D[k], 65535));
    co_return a;
}

std::optional<double> play_area_cell(const PlayArea& area, double x, double z) {
    const double fx = (x - area.x0) / 50.0 - 0.5, fz = (z - area.z0) / 50.0 - 0.5;
    if (!(fx >= -0.5) || !(fz >= -0.5) || fx > static_cast<double>(area.cols) - 0.5 || fz > static_cast<double>(area.rows) - 0.5)
        return std::nullopt;
    const auto i = static_cast<std::uint64_t>(std::max(std::floor(fx), 0.0));
    const auto j = static_cast<std::uint64_t>(std::max(std::floor(fz), 0.0));
    const std::uint64_t i1 = std::min(i + 1, area.cols - 1), j1 = std::min(j + 1, area.rows - 1);
    const double tx = std::clamp(fx - static_cast<double>(i), 0.0, 1.0), tz = std::clamp(fz - static_cast<double>(j), 0.0, 1.0);
    auto v = [&](std::uint64_t a, std::uint64_t b) { return static_cast<double>(area.values[a + area.cols * b]); };
    const double p = v(i, j) + (v(i1, j) - v(i, j)) * tx;
    const double q = v(i, j1) + (v(i1, j1) - v(i, j1)) * tx;
    return p + (q - p) * tz;
}

std::optional<PlayAreaEdge> play_area_lookup(const PlayArea& area, double x, double z) {
    const auto d = play_area_cell(area, x, z);
    if (!d) return std::nullopt;
    const double margin = 250.0 - *d;
    if (margin > 30.0) return std::nullopt;
    auto at = [&](double sx, double sz) { return play_area_cell(area, sx, sz).value_or(*d); };
    const double gx = at(x + 25, z) - at(x - 25, z), gz = at(x, z + 25) - at(x, z - 25);
    const double g = std::hypot(gx, gz);
    if (g < 1e-9) return std::nullopt;
    return PlayAreaEdge{margin, -gx / g, -gz / g};
}

bool name_mentions_haven(const std::optional<std::string>& name) {
    if (!name) return false;
    // Only ASCII capitals lower-case to the letters of "haven", so a byte-wise lowering is exact.
    std::string lower = *name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("haven") != std::string::npos;
}

std::array<float, 4> polyline_bounds(const std::vector<double>& coords, double margin) {
    double mnx = INFINITY, mnz = INFINITY, mxx = -INFINITY, mxz = -INFINITY;
    for (std::size_t i = 0; i + 1 < coords.size(); i += 2) {
        if (!std::isnan(coords[i])) mnx = std::min(mnx, coords[i]), mxx = std::max(mxx, coords[i]);
        if (!std::isnan(coords[i + 1])) mnz = std::min(mnz, coords[i + 1]), mxz = std::max(mxz, coords[i + 1]);
    }
    return {static_cast<float>(mnx - margin - 0.01), static_cast<float>(mnz - margin - 0.01),
            static_cast<float>(mxx + margin + 0.01), static_cast<float>(mxz + margin + 0.01)};
}

}  // namespace dv::world
