#include "dv-world/water.hpp"

#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dv::world {

namespace {
constexpr double kWaterTile = 256.0;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::int64_t floor_i64(double v) { return saturating_cast<std::int64_t>(std::floor(v)); }

const std::vector<double>& feature_line(const data::Feature& f) { return f.line.empty() ? f.p : f.line; }
double nan_min_d(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
double nan_max_d(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }
}  // namespace

WaterSource WaterSource::from_world(const data::MapData& map) {
    WaterSource s;
    s.areas = map.areas;
    s.waterways = map.waterways;
    for (const auto& f : map.features) s.features.emplace_back(f.t, feature_line(f));
    s.bounds = map.bounds;
    return s;
}

bool is_water_kind(std::string_view kind) { return kind == "sea" || kind == "water"; }
bool is_pier_kind(std::string_view kind) { return kind == "pier" || kind == "breakwater"; }

bool ring_contains(double x, double z, const std::vector<double>& ring) {
    if (ring.size() < 2) return false;
    const std::size_t n = ring.size() / 2;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = ring[2 * i], zi = ring[2 * i + 1], xj = ring[2 * j], zj = ring[2 * j + 1];
        if ((z < zi) != (z < zj) && x < (z - zi) * (xj - xi) / (zj - zi) + xi) inside = !inside;
    }
    return inside;
}

double segment_distance_sq(double x, double z, const Capsule& c) {
    const double dx = c.x1 - c.x0, dz = c.z1 - c.z0;
    double l = dx * dx + dz * dz;
    if (l == 0.0) l = 1.0;
    const double t = std::clamp(((x - c.x0) * dx + (z - c.z0) * dz) / l, 0.0, 1.0);
    const double ex = x - c.x0 - dx * t, ez = z - c.z0 - dz * t;
    return ex * ex + ez * ez;
}

namespace {

enum class ListKind { Polygons, Edges, Waterways, Piers };

// Row-major tile key; wraps instead of overflowing when a damaged map's column count is huge.
std::int64_t tile_key(std::int64_t r, std::int64_t c, std::int64_t columns) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(r) * static_cast<std::uint64_t>(columns) +
                                     static_cast<std::uint64_t>(c));
}

// Tiles a box registers in; a box from a damaged map spanning absurdly many tiles registers nowhere.
template <class F>
void for_tiles(const WaterMap& m, double min_x, double min_z, double max_x, double max_z, double margin, F&& f) {
    const std::int64_t r0 = std::max<std::int64_t>(0, floor_i64((min_z - margin - m.origin_z) / kWaterTile));
    const std::int64_t r1 = floor_i64((std::min(max_z + margin, m.bounds[3]) - m.origin_z) / kWaterTile);
    const std::int64_t c0 = std::max<std::int64_t>(0, floor_i64((min_x - margin - m.origin_x) / kWaterTile));
    const std::int64_t c1 = std::min(floor_i64((max_x + margin - m.origin_x) / kWaterTile), m.columns - 1);
    if (r1 < r0 || c1 < c0) return;
    if (static_cast<double>(r1 - r0 + 1) * static_cast<double>(c1 - c0 + 1) > 1e6) return;
    for (std::int64_t r = r0; r <= r1; ++r)
        for (std::int64_t c = c0; c <= c1; ++c) f(tile_key(r, c, m.columns));
}

void register_polyline(WaterMap& m, const std::vector<double>& pts, ListKind kind, double radius, bool closed) {
    const std::size_t n = pts.size() / 2 * 2;
    auto add = [&](double ax, double az, double bx, double bz) {
        const Capsule cap{ax, az, bx, bz, radius};
        for_tiles(m, nan_min_d(ax, bx), nan_min_d(az, bz), nan_max_d(ax, bx), nan_max_d(az, bz), 32.0 + radius,
                  [&](std::int64_t key) {
                      WaterTile& t = m.tiles[key];
                      (kind == ListKind::Edges ? t.edges : kind == ListKind::Waterways ? t.waterways : t.piers)
                          .push_back(cap);
                  });
    };
    if (closed) {
        for (std::size_t i = 0; i < n; i += 2) {
            const std::size_t j = (i + 2) % n;
            add(pts[i], pts[i + 1], pts[j], pts[j + 1]);
        }
    } else {
        for (std::size_t i = 0; i + 2 < n; i += 2) add(pts[i], pts[i + 1], pts[i + 2], pts[i + 3]);
    }
}

}  // namespace

WaterMap build_water_network(const WaterSource& source) {
    core::CategoryScope scope(core::MemCategory::Water);
    WaterMap m;
    m.bounds = source.bounds;
    m.origin_x = source.bounds[0];
    m.origin_z = source.bounds[1];
    m.columns = saturating_cast<std::int64_t>(std::ceil((source.bounds[2] - source.bounds[0]) / kWaterTile));
    for (const auto& a : source.areas) {
        if (!is_water_kind(a.k)) continue;
        double mnx = INFINITY, mnz = INFINITY, mxx = -INFINITY, mxz = -INFINITY;
        for (std::size_t i = 0; i + 1 < a.p.size(); i += 2) {
            mnx = nan_min_d(mnx, a.p[i]);
            mxx = nan_max_d(mxx, a.p[i]);
            mnz = nan_min_d(mnz, a.p[i + 1]);
            mxz = nan_max_d(mxz, a.p[i + 1]);
        }
        const std::uint64_t index = m.polygons.size();
        m.polygons.push_back(a);
        for_tiles(m, mnx, mnz, mxx, mxz, 32.0, [&](std::int64_t key) { m.tiles[key].polygons.push_back(index); });
        register_polyline(m, a.p, ListKind::Edges, 0.0, true);
        for (const auto& h : a.h) register_polyline(m, h, ListKind::Edges, 0.0, true);
    }
    for (const auto& w : source.waterways)
        if (w.w >= 5.0) register_polyline(m, w.p, ListKind::Waterways, w.w * 0.5, false);
    for (const auto& [kind, line] : source.features) {
        if (line.empty()) continue;
        if (kind == "pier") register_polyline(m, line, ListKind::Piers, 1.4, false);
        if (kind == "breakwater") register_polyline(m, line, ListKind::Piers, 2.5, false);
    }
    return m;
}

const WaterTile* WaterMap::tile_at(double x, double z) const {
    const std::int64_t r = floor_i64((z - origin_z) / kWaterTile), c = floor_i64((x - origin_x) / kWaterTile);
    auto it = tiles.find(tile_key(r, c, columns));
    return it == tiles.end() ? nullptr : &it->second;
}

bool WaterMap::tile_is_water(double x, double z, const WaterTile& tile) const {
    if (!(bounds[0] < x && x < bounds[2] && bounds[1] < z && z < bounds[3])) return false;
    for (const auto& p : tile.piers)
        if (segment_distance_sq(x, z, p) < p.radius * p.radius) return false;
    for (std::uint64_t i : tile.polygons) {
        const auto& a = polygons[i];
        if (!ring_contains(x, z, a.p)) continue;
        bool hole = false;
        for (const auto& h : a.h) hole = hole || ring_contains(x, z, h);
        if (!hole) return true;
    }
    for (const auto& w : tile.waterways)
        if (segment_distance_sq(x, z, w) < w.radius * w.radius) return true;
    return false;
}

bool WaterMap::is_water(double x, double z) const {
    const WaterTile* t = tile_at(x, z);
    return t && tile_is_water(x, z, *t);
}

double WaterMap::shore_distance(double x, double z) const {
    if (!(bounds[0] < x && x < bounds[2] && bounds[1] < z && z < bounds[3])) return -32.0;
    const WaterTile* tile = tile_at(x, z);
    if (!tile) return -32.0;
    const bool water = tile_is_water(x, z, *tile);
    double m = std::min({32.0, x - bounds[0], z - bounds[1], bounds[2] - x, bounds[3] - z});
    auto closest = [&](const Capsule& c) {
        const double dx = c.x1 - c.x0, dz = c.z1 - c.z0;
        double l = dx * dx + dz * dz;
        if (l == 0.0) l = 1.0;
        const double t = std::clamp(((x - c.x0) * dx + (z - c.z0) * dz) / l, 0.0, 1.0);
        double len = std::sqrt(dx * dx + dz * dz);
        if (len == 0.0) len = 1.0;
        return std::array<double, 4>{c.x0 + dx * t, c.z0 + dz * t, dz / len, -dx / len};
    };
    for (const auto& e : tile->edges) {
        const double t = std::sqrt(segment_distance_sq(x, z, e));
        if (!(t < m)) continue;
        const auto c = closest(e);
        if (is_water(c[0] + 0.4 * c[2], c[1] + 0.4 * c[3]) != is_water(c[0] - 0.4 * c[2], c[1] - 0.4 * c[3])) m = t;
    }
    for (const auto& w : tile->waterways) {
        const double t = std::abs(std::sqrt(segment_distance_sq(x, z, w)) - w.radius);
        if (!(t < m)) continue;
        const auto c = closest(w);
        double nx = x - c[0], nz = z - c[1];
        const double len = std::hypot(nx, nz);
        if (len > 0.001) {
            nx /= len;
            nz /= len;
        } else {
            nx = c[2];
            nz = c[3];
        }
        const double sx = c[0] + w.radius * nx, sz = c[1] + w.radius * nz;
        if (is_water(sx + 0.4 * nx, sz + 0.4 * nz) != is_water(sx - 0.4 * nx, sz - 0.4 * nz)) m = t;
    }
    for (const auto& p : tile->piers) {
        const double t = std::abs(std::sqrt(segment_distance_sq(x, z, p)) - p.radius);
        if (t < m) m = t;
    }
    return water ? m : -m;
}

// ---- shore fields ----

namespace {

struct Neighbour {
    int dc, dr;
    double len;
};
constexpr Neighbour kNeighbours[8] = {{1, 0, 1.0},     {-1, 0, 1.0},    {0, 1, 1.0},     {0, -1, 1.0},
                                      {1, 1, kSqrt2}, {-1, 1, kSqrt2}, {1, -1, kSqrt2}, {-1, -1, kSqrt2}};

// The neighbour's index, or none past the grid.
std::optional<std::uint64_t> neighbour_of(const ShoreField& f, std::uint64_t i, const Neighbour& nb) {
    const std::uint64_t c = i % f.columns;
    if (nb.dc < 0 && c == 0) return std::nullopt;
    if (nb.dc > 0 && c == f.columns - 1) return std::nullopt;
    const std::int64_t n = static_cast<std::int64_t>(i) + nb.dc + nb.dr * static_cast<std::int64_t>(f.columns);
    if (n < 0 || static_cast<std::uint64_t>(n) >= f.values.size()) return std::nullopt;
    return static_cast<std::uint64_t>(n);
}

void stamp_capsule(ShoreField& f, double ax, double az, double bx, double bz, double radius, std::uint8_t value) {
    const double dx = bx - ax, dz = bz - az;
    double tmin = 0.0, tmax = 1.0;
    const double pq[4][2] = {{-dx, ax - (f.x0 - radius)}, {dx, (f.x1 + radius) - ax}, {-dz, az - (f.z0 - radius)},
                             {dz, (f.z1 + radius) - az}};
    for (const auto& [p, q] : pq) {
        if (p == 0.0) {
            if (q < 0.0) return;
        } else if (p < 0.0) {
            tmin = std::max(tmin, q / p);
        } else {
            tmax = std::min(tmax, q / p);
        }
        if (tmax < tmin) return;
    }
    const double s = f.spacing;
    const double steps = std::max(1.0, std::ceil(std::hypot(dx, dz) / s));
    const double R = std::ceil(radius / s);
    if (!(steps < 1e7) || !(R < 1e4)) return;  // a damaged map's far-flung line
    const auto j0 = static_cast<std::int64_t>(std::max(0.0, std::floor(tmin * steps)));
    const auto j1 = static_cast<std::int64_t>(std::min(std::ceil(tmax * steps), steps));
    const auto Ri = static_cast<std::int64_t>(R);
    for (std::int64_t j = j0; j <= j1; ++j) {
        const double t = static_cast<double>(j) / steps;
        const double px = ax + dx * t, pz = az + dz * t;
        const std::int64_t c = floor_i64((px - f.x0) / s + 0.5), r = floor_i64((pz - f.z0) / s + 0.5);
        for (std::int64_t dr = -Ri; dr <= Ri; ++dr)
            for (std::int64_t dc = -Ri; dc <= Ri; ++dc) {
                if (s * s * static_cast<double>(dc * dc + dr * dr) > radius * radius) continue;
                const std::int64_t cc = c + dc, rr = r + dr;
                if (cc < 0 || rr < 0 || cc >= static_cast<std::int64_t>(f.columns) || rr >= static_cast<std::int64_t>(f.rows))
                    continue;
                f.mask[static_cast<std::uint64_t>(rr) * f.columns + static_cast<std::uint64_t>(cc)] = value;
            }
    }
}

std::vector<float> chamfer_distance(const ShoreField& f, bool water_sources_are_land) {
    const std::uint64_t C = f.columns, R = f.rows;
    const double s = f.spacing, d = s * kSqrt2;
    std::vector<float> D(f.mask.size());
    // Nodes of the measured kind start far; the others are sources at 0.
    for (std::size_t i = 0; i < D.size(); ++i) D[i] = (f.mask[i] == (water_sources_are_land ? 1 : 0)) ? 1000000.0f : 0.0f;
    auto relax = [&](double& e, std::uint64_t k, double add) {
        const double v = static_cast<double>(D[k]) + add;
        if (!std::isnan(v)) e = std::min(e, v);
    };
    for (std::uint64_t r = 0; r < R; ++r)
        for (std::uint64_t c = 0; c < C; ++c) {
            const std::uint64_t i = r * C + c;
            if (D[i] == 0.0f) continue;
            double e = D[i];
            if (r == 0 || c == 0) e = std::min(e, s);
            if (c > 0) relax(e, i - 1, s);
            if (r > 0) {
                relax(e, i - C, s);
                if (c > 0) relax(e, i - C - 1, d);
                if (c + 1 < C) relax(e, i - C + 1, d);
            }
            D[i] = static_cast<float>(e);
        }
    for (std::uint64_t r = R; r-- > 0;)
        for (std::uint64_t c = C; c-- > 0;) {
            const std::uint64_t i = r * C + c;
            if (f.mask[i] != (water_sources_are_land ? 1 : 0)) continue;
            double e = D[i];
            if (r == R - 1 || c == C - 1) e = std::min(e, s);
            if (c + 1 < C) relax(e, i + 1, s);
            if (r + 1 < R) {
                relax(e, i + C, s);
                if (c + 1 < C) relax(e, i + C + 1, d);
                if (c > 0) relax(e, i + C - 1, d);
            }
            D[i] = static_cast<float>(e);
        }
    return D;
}

}  // namespace

ShoreField build_shore_field(const WaterSource& source, double x0, double z0, double x1, double z1, double s) {
    core::CategoryScope scope(core::MemCategory::Water);
    ShoreField f;
    f.spacing = s;
    f.x0 = x0;
    f.z0 = z0;
    f.x1 = x1;
    f.z1 = z1;
    auto count = [&](double extent) {
        const double v = std::ceil(extent / s) + 1.0;
        return v >= 1.0 && v < 1e5 ? static_cast<std::uint64_t>(v) : std::uint64_t{1};
    };
    f.columns = count(x1 - x0);
    f.rows = count(z1 - z0);
    f.mask.assign(f.columns * f.rows, 0);
    std::vector<double> xs;
    for (const auto& a : source.areas) {
        if (!is_water_kind(a.k)) continue;
        double mnx = INFINITY, mnz = INFINITY, mxx = -INFINITY, mxz = -INFINITY;
        for (std::size_t i = 0; i + 1 < a.p.size(); i += 2) {
            mnx = std::min(mnx, a.p[i]);
            mxx = std::max(mxx, a.p[i]);
            mnz = std::min(mnz, a.p[i + 1]);
            mxz = std::max(mxz, a.p[i + 1]);
        }
        if (!(mnx <= x1 && mxx >= x0 && mnz <= z1 && mxz >= z0)) continue;
        const double r0 = std::max(0.0, std::floor((mnz - z0) / s));
        const double r1 = std::min(std::ceil((mxz - z0) / s), static_cast<double>(f.rows - 1));
        for (double rf = r0; rf <= r1; rf += 1.0) {
            const double zr = z0 + rf * s;
            xs.clear();
            auto crossings = [&](const std::vector<double>& ring) {
                const std::size_t n = ring.size() / 2;
                for (std::size_t i = 0, j = n ? n - 1 : 0; i < n; j = i++) {
                    const double xi = ring[2 * i], zi = ring[2 * i + 1], xj = ring[2 * j], zj = ring[2 * j + 1];
                    if ((zr < zj) != (zr < zi)) xs.push_back(xi + (xj - xi) * (zr - zi) / (zj - zi));
                }
            };
            crossings(a.p);
            for (const auto& h : a.h) crossings(h);
            std::sort(xs.begin(), xs.end());
            const auto row = static_cast<std::uint64_t>(rf);
            for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
                const double c0 = std::max(0.0, std::ceil((xs[k] - x0) / s));
                const double c1 = std::min(std::floor((xs[k + 1] - x0) / s), static_cast<double>(f.columns - 1));
                for (double c = c0; c <= c1; c += 1.0) f.mask[row * f.columns + static_cast<std::uint64_t>(c)] = 1;
            }
        }
    }
    auto box_overlaps = [&](const std::vector<double>& p) {
        double mnx = INFINITY, mnz = INFINITY, mxx = -INFINITY, mxz = -INFINITY;
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
            mnx = std::min(mnx, p[i]);
            mxx = std::max(mxx, p[i]);
            mnz = std::min(mnz, p[i + 1]);
            mxz = std::max(mxz, p[i + 1]);
        }
        return mnx <= x1 && mxx >= x0 && mnz <= z1 && mxz >= z0;
    };
    for (const auto& w : source.waterways) {
        if (!(w.w >= 5.0) || !box_overlaps(w.p)) continue;
        for (std::size_t i = 0; i + 3 < w.p.size(); i += 2) stamp_capsule(f, w.p[i], w.p[i + 1], w.p[i + 2], w.p[i + 3], w.w * 0.5, 1);
    }
    for (const auto& [kind, line] : source.features) {
        if (line.empty() || !is_pier_kind(kind) || !box_overlaps(line)) continue;
        const double radius = kind == "pier" ? 1.4 : 2.5;
        for (std::size_t i = 0; i + 3 < line.size(); i += 2) stamp_capsule(f, line[i], line[i + 1], line[i + 2], line[i + 3], radius, 0);
    }
    const auto dw = chamfer_distance(f, true);   // water nodes: distance to land
    const auto dl = chamfer_distance(f, false);  // land nodes: distance to water
    f.values.resize(f.mask.size());
    for (std::size_t i = 0; i < f.mask.size(); ++i)
        f.values[i] = static_cast<float>(f.mask[i] ? static_cast<double>(dw[i]) - s * 0.5 : s * 0.5 - static_cast<double>(dl[i]));
    return f;
}

ShoreField build_shore_field_around(const WaterSource& source, double x, double z, double half, double spacing) {
    return build_shore_field(source, std::max(x - half, source.bounds[0]), std::max(z - half, source.bounds[1]),
                             std::min(x + half, source.bounds[2]), std::min(z + half, source.bounds[3]), spacing);
}

std::pair<double, double> ShoreField::cell_pos(std::uint64_t index) const {
    return {static_cast<double>(index % columns) * spacing + x0, static_cast<double>(index / columns) * spacing + z0};
}

std::vector<std::pair<double, double>> thin_cell_path(const std::vector<std::uint64_t>& cells, const ShoreField& field) {
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 6; i < cells.size(); i += 6) out.push_back(field.cell_pos(cells[i]));
    return out;
}

std::optional<std::uint64_t> ShoreField::nearest_cell(double x, double z) const {
    const double c = std::floor((x - x0) / spacing + 0.5), r = std::floor((z - z0) / spacing + 0.5);
    if (!(c >= 0.0) || !(r >= 0.0) || c >= static_cast<double>(columns) || r >= static_cast<double>(rows)) return std::nullopt;
    return static_cast<std::uint64_t>(r) * columns + static_cast<std::uint64_t>(c);
}

double ShoreField::sample(double x, double z) const {
    const double fx = (x - x0) / spacing, fz = (z - z0) / spacing;
    const double c = std::floor(fx), r = std::floor(fz);
    if (!(c >= 0.0) || !(r >= 0.0) || c >= static_cast<double>(columns) - 1.0 || r >= static_cast<double>(rows) - 1.0)
        return -10.0;
    const std::uint64_t i = static_cast<std::uint64_t>(r) * columns + static_cast<std::uint64_t>(c);
    const double p00 = values[i], p10 = values[i + 1], p01 = values[i + columns], p11 = values[i + columns + 1];
    const double tx = fx - c, tz = fz - r;
    const double a = p00 + (p10 - p00) * tx, b = p01 + (p11 - p01) * tx;
    return a + (b - a) * tz;
}

std::unordered_set<std::uint64_t> ShoreField::flood_fill(std::uint64_t start, double minimum) const {
    std::unordered_set<std::uint64_t> set{start};
    std::vector<std::uint64_t> stack{start};
    while (!stack.empty()) {
        const std::uint64_t i = stack.back();
        stack.pop_back();
        for (int k = 0; k < 4; ++k) {
            const auto n = neighbour_of(*this, i, kNeighbours[k]);
            if (!n || !(values[*n] >= minimum) || set.contains(*n)) continue;
            set.insert(*n);
            stack.push_back(*n);
        }
    }
    return set;
}

DijkstraResult ShoreField::dijkstra(std::uint64_t start, double clearance, const std::unordered_set<std::uint64_t>* penalised,
                                    double limit, bool stop_at_target, std::uint64_t target) const {
    DijkstraResult out;
    const std::size_t n = values.size();
    out.costs.assign(n, std::numeric_limits<float>::infinity());
    out.predecessors.assign(n, kNone);
    if (start >= n) return out;
    std::vector<bool> settled(n, false);
    DistHeap heap;
    out.costs[start] = 0.0f;
    heap.push(start, 0.0);
    while (auto node = heap.pop()) {
        if (settled[*node]) continue;
        settled[*node] = true;
        out.order.push_back(*node);
        if (stop_at_target && *node == target) break;
        for (const auto& nb : kNeighbours) {
            const auto m = neighbour_of(*this, *node, nb);
            if (!m) continue;
            const double v = values[*m];
            if (v < clearance || settled[*m]) continue;
            double step = nb.len * spacing * (6.0 / v + 1.0);
            if (penalised && penalised->contains(*m)) step += 30.0 * nb.len * spacing;
            const double cost = static_cast<double>(out.costs[*node]) + step;
            if (cost > limit || cost >= out.costs[*m]) continue;
            out.costs[*m] = static_cast<float>(cost);
            out.predecessors[*m] = static_cast<std::uint32_t>(*node);
            heap.push(*m, cost);
        }
    }
    return out;
}

std::optional<std::vector<std::uint64_t>> water_route_search(const ShoreField& field, std::uint64_t start,
                                                             std::uint64_t target, const RouteLimits& limits) {
    const std::size_t n = field.values.size();
    if (start >= n || target >= n) return std::nullopt;
    std::lock_guard lock(*field.scratch_lock);
    RouteScratch& s = *field.scratch;
    if (s.costs.size() != n) {
        s.costs.assign(n, 0.0f);
        s.predecessors.assign(n, kNone);
        s.open.assign(n, 0);
        s.closed.assign(n, 0);
        s.generation = 0;
    }
    ++s.generation;
    s.heap.clear();
    const double tc = static_cast<double>(target % field.columns), tr = static_cast<double>(target / field.columns);
    auto h = [&](std::uint64_t i) {
        return std::hypot(static_cast<double>(i % field.columns) - tc, static_cast<double>(i / field.columns) - tr) *
               field.spacing * 1.6;
    };
    s.costs[start] = 0.0f;
    s.predecessors[start] = kNone;
    s.open[start] = s.generation;
    s.heap.push(start, h(start));
    std::uint64_t pops = 0;
    for (;;) {
        if (s.heap.empty() || pops >= limits.pops) return std::nullopt;
        const std::uint64_t node = *s.heap.pop();
        ++pops;
        if (s.closed[node] == s.generation) continue;
        s.closed[node] = s.generation;
        if (node == target) break;
        for (const auto& nb : kNeighbours) {
            const auto m = neighbour_of(field, node, nb);
            if (!m) continue;
            const double v = field.values[*m];
            if (v < limits.clearance || s.closed[*m] == s.generation) continue;
            const double cost = static_cast<double>(s.costs[node]) + (6.0 / v + 1.0) * nb.len * field.spacing;
            if (cost > limits.cost || (s.open[*m] == s.generation && cost >= s.costs[*m])) continue;
            s.costs[*m] = static_cast<float>(cost);
            s.predecessors[*m] = static_cast<std::uint32_t>(node);
            s.open[*m] = s.generation;
            s.heap.push(*m, cost + h(*m));
        }
    }
    std::vector<std::uint64_t> path;
    for (std::uint64_t i = target;;) {
        path.push_back(i);
        if (i == start || s.predecessors[i] == kNone) break;
        i = s.predecessors[i];
    }
    std::reverse(path.begin(), path.end());
    return path;
}

}  // namespace dv::world
