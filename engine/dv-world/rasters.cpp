#include "dv-world/rasters.hpp"

#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>

namespace dv::world {
namespace {

constexpr double kLandCell = 6.0;
constexpr double kWaterCell = 8.0;
// Rasters are sized from the map's bounds; a hostile document must not make one enormous.
constexpr double kMaxRasterCells = 2.5e8;
// How far sandy shores grow into the water.
constexpr double kBeachReach = 48.0;

// Columns or rows over an extent: a negative (or unreadable) extent gives none.
double cells_over(double extent, double cell) {
    const double n = std::ceil(extent / cell);
    return n >= 0.0 ? n : 0.0;
}

std::pair<double, double> ring_z_range(const std::vector<double>& ring) {
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t i = 0; i + 1 < ring.size(); i += 2) {
        const double z = ring[i + 1];
        if (std::isnan(z)) continue;
        lo = std::min(lo, z);
        hi = std::max(hi, z);
    }
    return {lo, hi};
}

void sort_crossings(std::vector<std::pair<double, int>>& c) {
    const auto by_x = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (c.size() < 21) {
        for (std::size_t i = 1; i < c.size(); ++i) {
            const auto v = c[i];
            std::size_t j = i;
            for (; j > 0 && by_x(v, c[j - 1]); --j) c[j] = c[j - 1];
            c[j] = v;
        }
    } else {
        std::stable_sort(c.begin(), c.end(), by_x);
    }
}

void set_run(BitGrid& g, std::uint64_t row, std::uint64_t c0, std::uint64_t c1) {
    for (std::uint64_t c = c0; c <= c1; ++c) g.set(c, row);
}

}  // namespace

void ring_spans(const std::vector<double>& ring, double w, std::vector<std::pair<double, int>>& crossings,
                std::vector<std::pair<double, double>>& spans) {
    crossings.clear();
    const std::size_t n = ring.size() / 2;
    if (n == 0) return;
    for (std::size_t k = 0, p = n - 1; k < n; p = k++) {
        const double xk = ring[2 * k], zk = ring[2 * k + 1], xp = ring[2 * p], zp = ring[2 * p + 1];
        if ((w < zk) == (w < zp)) continue;
        crossings.emplace_back(xk + (xp - xk) * (w - zk) / (zp - zk), w < zk ? 1 : -1);
    }
    sort_crossings(crossings);
    int sum = 0;
    for (std::size_t i = 0; i < crossings.size(); ++i) {
        sum += crossings[i].second;
        if (sum != 0 && i + 1 < crossings.size()) spans.emplace_back(crossings[i].first, crossings[i + 1].first);
    }
}

void BitGrid::fill_polygon(const std::vector<double>& ring) {
    BitGrid& g = *this;
    if (ring.size() < 6 || g.width == 0) return;
    const auto [zmin, zmax] = ring_z_range(ring);
    const double last = std::max(std::min(std::ceil((zmax - g.z0) / g.cell), static_cast<double>(g.height) - 1.0), -1.0);
    if (!(last >= 0.0)) return;
    const double first = std::max(std::floor((zmin - g.z0) / g.cell), 0.0);
    std::vector<std::pair<double, int>> crossings;
    std::vector<std::pair<double, double>> spans;
    const double maxc = static_cast<double>(g.width) - 1.0;
    for (double r = first; r <= last; r += 1.0) {
        spans.clear();
        ring_spans(ring, (r + 0.5) * g.cell + g.z0, crossings, spans);
        for (const auto& [xa, xb] : spans) {
            const double c0 = std::max(std::ceil((xa - g.x0) / g.cell - 0.5), 0.0);
            const double c1 = std::min(std::floor((xb - g.x0) / g.cell - 0.5), maxc);
            if (c1 >= c0)
                set_run(g, static_cast<std::uint64_t>(r), static_cast<std::uint64_t>(c0), static_cast<std::uint64_t>(c1));
        }
    }
}

void BitGrid::draw_ring(const std::vector<double>& ring) {
    BitGrid& g = *this;
    const std::size_t n = ring.size() / 2;
    if (n == 0 || g.width == 0 || g.height == 0) return;
    const double w = static_cast<double>(g.width), h = static_cast<double>(g.height);
    // Only samples within the brush's reach of the grid can stamp a cell; a far-flung point of a
    // damaged map must not make the walk along its edge endless.
    const double reach = 3.0 * g.cell;
    const double bx0 = g.x0 - reach, bz0 = g.z0 - reach, bx1 = g.x0 + w * g.cell + reach, bz1 = g.z0 + h * g.cell + reach;
    for (std::size_t i = 0, gi = n - 1; i < n; gi = i++) {
        const double ax = ring[2 * gi], az = ring[2 * gi + 1], dx = ring[2 * i] - ax, dz = ring[2 * i + 1] - az;
        const double steps = std::max(1.0, std::ceil(std::hypot(dx, dz) / (0.5 * g.cell)));
        // The part of the edge (as a fraction 0..1) inside the padded grid box.
        double t0 = 0.0, t1 = 1.0;
        const auto clip = [&](double a, double d, double lo, double hi) {
            if (d == 0.0) {
                if (!(a >= lo && a <= hi)) t1 = -1.0;
                return;
            }
            double ta = (lo - a) / d, tb = (hi - a) / d;
            if (ta > tb) std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        };
        clip(ax, dx, bx0, bx1);
        clip(az, dz, bz0, bz1);
        if (!(t0 <= t1)) continue;
        const double k0 = std::max(0.0, std::floor(t0 * steps) - 1.0), k1 = std::min(steps, std::ceil(t1 * steps) + 1.0);
        // Half-cell samples across the padded box are few; rounding at huge step counts must not
        // turn the count into billions.
        const double count = std::min(k1 - k0, 2.0 * (w + h + 12.0) + 4.0);
        if (!(count >= 0.0)) continue;
        for (std::uint64_t i = 0, last = static_cast<std::uint64_t>(count); i <= last; ++i) {
            const double k = k0 + static_cast<double>(i);
            const double px = ax + dx * k / steps, pz = az + dz * k / steps;
            const double cx = std::floor((px - g.x0) / g.cell), cz = std::floor((pz - g.z0) / g.cell);
            if (!(cx >= -2.0 && cx < w + 2.0 && cz >= -2.0 && cz < h + 2.0)) continue;
            for (double l = -2.0; l <= 2.0; l += 1.0)
                for (double m = -2.0; m <= 2.0; m += 1.0) {
                    const double c = cx + m, r = cz + l;
                    if (c >= 0.0 && r >= 0.0 && c < w && r < h)
                        g.set(static_cast<std::uint64_t>(c), static_cast<std::uint64_t>(r));
                }
        }
    }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> polygon_cell_bounds(std::uint64_t rows, double, double z0,
                                                                          double cell,
                                                                          const std::vector<double>& ring) {
    if (ring.size() < 6) return std::nullopt;
    const double e = cell / 4.0;
    const auto [zmin, zmax] = ring_z_range(ring);
    const double s1 = std::max(std::min(std::ceil((zmax - z0) / e), 4.0 * static_cast<double>(rows) - 1.0), -1.0);
    if (!(s1 >= 0.0)) return std::nullopt;
    const double s0 = std::max(std::floor((zmin - z0) / e), 0.0);
    if (s1 < s0) return std::nullopt;
    return std::pair{static_cast<std::uint64_t>(s0), static_cast<std::uint64_t>(s1)};
}

void fill_polygon_coverage(std::vector<std::uint8_t>& bytes, std::uint64_t cols, double x0, double z0, double cell,
                           const std::vector<double>& ring, std::uint64_t s0, std::uint64_t s1,
                           std::vector<std::pair<double, int>>& crossings) {
    if (cols == 0) return;
    const double e = cell / 4.0, maxc = 4.0 * static_cast<double>(cols) - 1.0;
    std::vector<std::pair<double, double>> spans;
    for (std::uint64_t s = s0; s <= s1; ++s) {
        spans.clear();
        ring_spans(ring, (static_cast<double>(s) + 0.5) * e + z0, crossings, spans);
        const std::uint64_t base = (s / 4) * cols;
        for (const auto& [xa, xb] : spans) {
            const double c0 = std::max(std::ceil((xa - x0) / e - 0.5), 0.0);
            const double c1 = std::min(std::floor((xb - x0) / e - 0.5), maxc);
            if (!(c1 >= c0)) continue;
            for (std::uint64_t c = static_cast<std::uint64_t>(c0), end = static_cast<std::uint64_t>(c1); c <= end; ++c) {
                std::uint8_t& b = bytes[base + c / 4];
                if (b != 255) ++b;
            }
        }
    }
}

core::Task<std::optional<BitGrid>> build_land_raster(const data::MapData& map, core::SliceBudget& budget) {
    if (map.land.empty()) co_return std::nullopt;
    const auto& b = map.bounds;
    const double wc = cells_over(b[2] - b[0], kLandCell), hc = cells_over(b[3] - b[1], kLandCell);
    if (wc * hc > kMaxRasterCells) co_return std::nullopt;
    const auto cols = static_cast<std::uint64_t>(wc), rows = static_cast<std::uint64_t>(hc);
    std::vector<std::uint8_t> cover(cols * rows, 0);
    std::vector<std::pair<double, int>> crossings;
    for (const auto& ring : map.land) {
        co_await budget.tick();
        const auto range = polygon_cell_bounds(rows, b[0], b[1], kLandCell, ring);
        if (!range || ring.size() / 2 < 3) continue;
        // Chunks sized inversely to the point count keep one step short however long the ring is.
        const std::uint64_t chunk = std::clamp<std::uint64_t>(131072 / (ring.size() / 2), 1, 64);
        for (std::uint64_t s = range->first;;) {
            const std::uint64_t e = std::min(range->second, s + (chunk - 1));
            fill_polygon_coverage(cover, cols, b[0], b[1], kLandCell, ring, s, e, crossings);
            if (e >= range->second) break;
            s = e + 1;
            co_await budget.checkpoint();
        }
    }
    BitGrid land = BitGrid::make(cols, rows, kLandCell, b[0], b[1]);
    co_await budget.checkpoint();
    // Land where at least half of a cell's sixteen sub-samples fell inside land.
    for (std::uint64_t i = 0; i < cover.size(); ++i)
        if (cover[i] >= 8) land.words[i / 64] |= std::uint64_t{1} << (i % 64);
    co_return land;
}

core::Task<std::optional<BitGrid>> grow_sand_shores(const data::MapData& map, std::optional<BitGrid>& land,
                                                    const AreaGrid& sand, core::SliceBudget& budget) {
    if (!map.region || !map.region->sand || !land) co_return std::nullopt;
    BitGrid& g = *land;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seeds;
    for (std::uint64_t r = 1; r + 1 < g.height; ++r) {
        // A row is a few thousand neighbourhood tests: a clock read per row costs nothing beside it.
        co_await budget.checkpoint();
        for (std::uint64_t c = 1; c + 1 < g.width; ++c) {
            if (!g.get(c, r)) continue;
            bool edge = false;
            for (std::uint64_t rr = r - 1; rr <= r + 1 && !edge; ++rr)
                for (std::uint64_t cc = c - 1; cc <= c + 1; ++cc)
                    if (!g.get(cc, rr)) {
                        edge = true;
                        break;
                    }
            if (!edge) continue;
            const double x = g.x0 + (static_cast<double>(c) + 0.5) * g.cell;
            const double z = g.z0 + (static_cast<double>(r) + 0.5) * g.cell;
            if (sand.contains(x, z)) seeds.emplace_back(c, r);
        }
    }
    if (seeds.empty()) co_return std::nullopt;
    BitGrid beach = BitGrid::make(g.width, g.height, g.cell, g.x0, g.z0);
    const double reach = kBeachReach / g.cell, limit = reach * reach;
    const auto R = static_cast<std::int64_t>(std::ceil(reach));
    const auto w = static_cast<std::int64_t>(g.width), h = static_cast<std::int64_t>(g.height);
    for (const auto& [sc, sr] : seeds) {
        co_await budget.tick();
        for (std::int64_t dy = -R; dy <= R; ++dy)
            for (std::int64_t dx = -R; dx <= R; ++dx) {
                if (static_cast<double>(dx * dx + dy * dy) > limit) continue;
                const std::int64_t c = static_cast<std::int64_t>(sc) + dx, r = static_cast<std::int64_t>(sr) + dy;
                if (c < 0 || r < 0 || c >= w || r >= h) continue;
                const auto uc = static_cast<std::uint64_t>(c), ur = static_cast<std::uint64_t>(r);
                if (!g.get(uc, ur)) beach.set(uc, ur);
            }
    }
    for (std::size_t i = 0; i < g.words.size(); ++i) g.words[i] |= beach.words[i];
    co_return beach;
}

core::Task<BitGrid> build_water_raster(const data::MapData& map, core::SliceBudget& budget) {
    const auto& b = map.bounds;
    const double wc = cells_over(b[2] - b[0], kWaterCell) + 1.0, hc = cells_over(b[3] - b[1], kWaterCell) + 1.0;
    if (wc * hc > kMaxRasterCells) co_return BitGrid::make(0, 0, kWaterCell, b[0], b[1]);
    BitGrid g = BitGrid::make(static_cast<std::uint64_t>(wc), static_cast<std::uint64_t>(hc), kWaterCell, b[0], b[1]);
    for (const auto& a : map.areas) {
        if (a.k != "water") continue;
        co_await budget.tick();
        // Holes stay water here: the queries ask the water areas themselves near them.
        g.fill_polygon(a.p);
        g.draw_ring(a.p);
        for (const auto& hole : a.h) g.draw_ring(hole);
    }
    co_return g;
}

}  // namespace dv::world
