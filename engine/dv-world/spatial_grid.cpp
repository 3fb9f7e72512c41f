#include "dv-world/spatial_grid.hpp"

#include "dv-world/height_grid.hpp"

namespace dv::world {

SegmentNearest nearest_on_segment(double px, double pz, double x0, double z0, double x1, double z1) {
    const double dx = x1 - x0, dz = z1 - z0;
    double len2 = dx * dx + dz * dz;
    if (len2 == 0.0) len2 = 1.0;
    double t = ((px - x0) * dx + (pz - z0) * dz) / len2;
    t = std::clamp(t, 0.0, 1.0);
    SegmentNearest n;
    n.t = t;
    n.ex = px - (x0 + t * dx);
    n.ez = pz - (z0 + t * dz);
    n.dist = std::hypot(n.ex, n.ez);
    return n;
}

// ---- obstacle grid ----

std::uint32_t ObstacleGrid::insert_round(double x, double z, double radius, std::optional<std::uint32_t> handle) {
    core::CategoryScope scope(core::MemCategory::CollisionGrids);
    const std::uint32_t h = handle ? *handle : static_cast<std::uint32_t>(rounds_.next());
    remove(h);
    RoundObstacle o{registrable(range_of(x - radius, z - radius, x + radius, z + radius)), x, z, radius};
    const CellRange range = o.range;
    rounds_.put(h, o);
    register_handle(range, 1, h);
    return h;
}

void ObstacleGrid::remove(std::uint32_t h) {
    auto taken = rounds_.take(h);
    if (!taken) return;
    parked_rounds_.erase(h);
    unregister_handle(taken->range, 1, h);
}

void ObstacleGrid::disable(std::uint32_t h) {
    if (Wall* w = primary_.get_mut(h); w && !w->disabled) {
        w->disabled = true;
        disabled_[h] = {w->x0, w->z0, w->x1, w->z1};
        w->x0 = w->z0 = w->x1 = w->z1 = kParked;
    }
    // A destroyed prop's round obstacle must stop pushing as well, or it stays solid.
    if (RoundObstacle* o = rounds_.get_mut(h); o && !parked_rounds_.contains(h)) {
        parked_rounds_[h] = {o->x, o->z};
        o->x = o->z = kParked;
    }
}

std::optional<std::array<double, 4>> ObstacleGrid::parked_wall(std::uint32_t h) const {
    auto it = disabled_.find(h);
    if (it == disabled_.end()) return std::nullopt;
    return it->second;
}

std::optional<PushOut> ObstacleGrid::push_out_circle(double x, double z, double r) const {
    const CellRange q = range_of(x - r, z - r, x + r, z + r);
    if (q.empty() || cells_.empty()) return std::nullopt;
    PushOut out;
    auto contact = [&](double nx, double nz, double pen) {
        if (pen > out.depth) {
            out.normal_x = nx;
            out.normal_z = nz;
        }
        out.depth = std::max(out.depth, pen);
        out.push_x += nx * pen;
        out.push_z += nz * pen;
    };
    visit_walls(q, [&](std::uint32_t, const Wall& w) {
        const double px = x + out.push_x, pz = z + out.push_z;
        const SegmentNearest n = nearest_on_segment(px, pz, w.x0, w.z0, w.x1, w.z1);
        if (n.dist >= r) return;
        double nx = n.ex, nz = n.ez;
        if (n.dist < 0.0001) {
            nx = -(w.z1 - w.z0);
            nz = w.x1 - w.x0;
        }
        const double len = std::hypot(nx, nz);
        if (len > 0.0) {
            nx /= len;
            nz /= len;
        }
        contact(nx, nz, r - n.dist);
    });
    visit_rounds(q, [&](std::uint32_t, const RoundObstacle& o) {
        const double ex = x + out.push_x - o.x, ez = z + out.push_z - o.z;
        const double dist = std::hypot(ex, ez);
        if (dist < 0.0001 || dist >= o.radius + r) return;
        contact(ex / dist, ez / dist, o.radius + r - dist);
    });
    if (out.depth > 0.0) return out;
    return std::nullopt;
}

namespace {
double orient(double ux, double uz, double vx, double vz, double wx, double wz) {
    return (wz - uz) * (vx - ux) - (wx - ux) * (vz - uz);
}
}  // namespace

bool ObstacleGrid::segment_crosses_wall(double cx, double cz, double half, double ax, double az, double bx,
                                        double bz) const {
    const CellRange q = range_of(cx - half, cz - half, cx + half, cz + half);
    bool crossed = false;
    visit_walls(q, [&](std::uint32_t, const Wall& w) {
        if (crossed) return;
        if (orient(ax, az, bx, bz, w.x0, w.z0) * orient(ax, az, bx, bz, w.x1, w.z1) < 0.0 &&
            orient(w.x0, w.z0, w.x1, w.z1, ax, az) * orient(w.x0, w.z0, w.x1, w.z1, bx, bz) < 0.0)
            crossed = true;
    });
    return crossed;
}

bool ObstacleGrid::any_wall_within(double x, double z, double r) const {
    const CellRange q = range_of(x - r, z - r, x + r, z + r);
    bool near = false;
    visit_walls(q, [&](std::uint32_t, const Wall& w) {
        if (!near && nearest_on_segment(x, z, w.x0, w.z0, w.x1, w.z1).dist < r) near = true;
    });
    return near;
}

void ObstacleGrid::deepest_crossing(double cx, double cz, double r, double ax, double az, double bx, double bz,
                                    std::optional<WallHit>& hit) const {
    const CellRange q = range_of(cx - r, cz - r, cx + r, cz + r);
    visit_walls(q, [&](std::uint32_t, const Wall& w) {
        const double s0 = orient(ax, az, bx, bz, w.x0, w.z0), s1 = orient(ax, az, bx, bz, w.x1, w.z1);
        const double sa = orient(w.x0, w.z0, w.x1, w.z1, ax, az), sb = orient(w.x0, w.z0, w.x1, w.z1, bx, bz);
        if (!(s0 * s1 < 0.0 && sa * sb < 0.0)) return;
        const double wx = w.x1 - w.x0, wz = w.z1 - w.z0;
        const double len = std::max(std::hypot(wx, wz), 1e-9);
        const double ex = -wz / len, ez = wx / len;
        const double depth = std::abs((bx - w.x0) * ex + (bz - w.z0) * ez);
        const double side = (ax - w.x0) * ex + (az - w.z0) * ez;
        const double nx = side >= 0.0 ? ex : -ex, nz = side >= 0.0 ? ez : -ez;
        if (!hit || depth > hit->depth) hit = WallHit{nx, nz, depth};
    });
}

std::optional<WallHit> ObstacleGrid::segment_hit(double ax, double az, double bx, double bz) const {
    const double len = std::hypot(bx - ax, bz - az);
    if (len < 1e-6) return std::nullopt;
    const double m = std::max(std::ceil(len / 10.0), 1.0);
    const double r = len / m * 0.5 + 1.0;
    std::optional<WallHit> hit;
    if (!has_cells()) return std::nullopt;
    // 2^20 samples of 10 m: a longer segment only comes from a damaged map.
    const auto steps = std::min(saturating_cast<std::int64_t>(m), std::int64_t{1} << 20);
    for (std::int64_t i = 0; i < steps; ++i) {
        const double f = (static_cast<double>(i) + 0.5) / m;
        deepest_crossing(ax + f * (bx - ax), az + f * (bz - az), r, ax, az, bx, bz, hit);
    }
    return hit;
}

void ObstacleGrid::count_round_near(double x, double z, double r, std::uint32_t& count) const {
    visit_rounds(range_of(x - r, z - r, x + r, z + r), [&](std::uint32_t, const RoundObstacle& o) {
        if (std::hypot(o.x - x, o.z - z) <= r && o.radius >= 0.12) ++count;
    });
}

void ObstacleGrid::count_wall_crossings(double cx, double cz, double r, double ray_x, double ray_z,
                                        std::vector<std::array<float, 4>>& crossed, std::uint32_t& count) const {
    visit_walls(range_of(cx - r, cz - r, cx + r, cz + r), [&](std::uint32_t, const Wall& w) {
        if (w.payload < 2.5f) return;
        if ((w.z0 > ray_z) == (w.z1 > ray_z)) return;
        const double at = w.x0 + (w.x1 - w.x0) * (ray_z - w.z0) / (w.z1 - w.z0);
        if (!(ray_x < at && at <= ray_x + 90.0)) return;
        const std::array<float, 4> key{static_cast<float>(w.x0), static_cast<float>(w.z0), static_cast<float>(w.x1),
                                       static_cast<float>(w.z1)};
        if (std::find(crossed.begin(), crossed.end(), key) != crossed.end()) return;
        crossed.push_back(key);
        ++count;
    });
}

void ObstacleGrid::wall_clearance(double sx, double sz, double r, double dx, double dz, double edge_length,
                                  double& clear_pos, double& clear_neg) const {
    visit_walls(range_of(sx - r, sz - r, sx + r, sz + r), [&](std::uint32_t, const Wall& w) {
        const double wx = w.x1 - w.x0, wz = w.z1 - w.z0;
        const double len = std::hypot(wx, wz);
        if (len < 1e-6) return;
        if (std::abs(wx * dz - wz * dx) / len > 0.4) return;
        const double t = std::clamp(((sx - w.x0) * wx + (sz - w.z0) * wz) / (len * len), 0.0, 1.0);
        const double ox = w.x0 + t * wx - sx, oz = w.z0 + t * wz - sz;
        if (std::abs(ox * dx + oz * dz) > 0.1 * edge_length + 0.5 || std::hypot(ox, oz) > 5.0) return;
        const double side = oz * dx - ox * dz;
        if (side > 0.0)
            clear_pos = std::min(clear_pos, side);
        else if (-side < clear_neg)
            clear_neg = -side;
    });
}

void ObstacleGrid::wall_blocks_sight(double x, double z, double r, const std::array<double, 3>& from,
                                     const std::array<double, 3>& to, std::vector<std::array<float, 4>>& tested,
                                     bool& blocked, const HeightGrid& heights) const {
    const double fx = from[0], fy = from[1], fz = from[2];
    const double vx = to[0] - fx, vz = to[2] - fz;
    visit_walls(range_of(x - r, z - r, x + r, z + r), [&](std::uint32_t, const Wall& w) {
        if (blocked) return;
        const std::array<float, 4> key{static_cast<float>(w.x0), static_cast<float>(w.z0), static_cast<float>(w.x1),
                                       static_cast<float>(w.z1)};
        if (std::find(tested.begin(), tested.end(), key) != tested.end()) return;
        tested.push_back(key);
        const double wx = w.x1 - w.x0, wz = w.z1 - w.z0;
        const double den = wz * vx - wx * vz;
        if (std::abs(den) < 1e-9) return;
        const double u = (wz * (w.x0 - fx) - wx * (w.z0 - fz)) / den;
        const double along = ((w.x0 - fx) * vz - (w.z0 - fz) * vx) / den;
        // The very end of the sight is the target itself, which may stand against a wall.
        if (!(u >= 0.0 && u <= 0.995 && along >= 0.0 && along <= 1.0)) return;
        const double cx = fx + u * vx, cz = fz + u * vz;
        const double sight = fy + (to[1] - fy) * u;
        if (sight < static_cast<double>(w.payload) + heights.height_at(cx, cz)) blocked = true;
    });
}

void ObstacleGrid::visit_walls_near(
    double x, double z, double r, const HeightGrid& heights,
    const std::function<void(double, double, double, double, float, float)>& add_wall) const {
    visit_walls(range_of(x - r, z - r, x + r, z + r), [&](std::uint32_t, const Wall& w) {
        add_wall(w.x0, w.z0, w.x1, w.z1, w.payload, static_cast<float>(heights.height_at(w.x0, w.z0)));
    });
}

void ObstacleGrid::wall_within_on_side(double x, double z, double r, WallSideQuery& query) const {
    visit_walls(range_of(x - r, z - r, x + r, z + r), [&](std::uint32_t, const Wall& w) {
        if (w.x0 > 1000000.0 || query.found) return;
        const double wx = w.x1 - w.x0, wz = w.z1 - w.z0;
        const double len = std::hypot(wx, wz);
        const double q = std::clamp(std::ceil(len / 2.0), 1.0, 48.0);
        const auto steps = std::isnan(q) ? 1 : static_cast<int>(q);
        for (int i = 0; i <= steps; ++i) {
            const double f = static_cast<double>(i) / steps;
            const double px = w.x0 + wx * f - query.x, pz = w.z0 + wz * f - query.z;
            if (px * px + pz * pz <= query.range2 && px * query.dir_x + pz * query.dir_z > 0.0) {
                query.found = true;
                return;
            }
        }
    });
}

// ---- area grid ----

bool point_in_polygon(double x, double z, const std::vector<double>& ring) {
    const std::size_t n = ring.size() / 2;
    if (n == 0) return false;
    bool inside = false;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double xi = ring[2 * i], zi = ring[2 * i + 1], xj = ring[2 * j], zj = ring[2 * j + 1];
        if ((z < zi) != (z < zj) && x < (z - zi) * (xj - xi) / (zj - zi) + xi) inside = !inside;
    }
    return inside;
}

namespace {
// Squared distance from p to the edge a-b, or none when both ends lie beyond one side of the square.
std::optional<double> edge_dist2(double ax, double az, double bx, double bz, double x, double z, double d) {
    if ((ax < x - d && bx < x - d) || (ax > x + d && bx > x + d) || (az < z - d && bz < z - d) ||
        (az > z + d && bz > z + d))
        return std::nullopt;
    const double ex = bx - ax, ez = bz - az;
    const double len2 = ex * ex + ez * ez;
    const double t = len2 == 0.0 ? 0.0 : std::clamp(((x - ax) * ex + (z - az) * ez) / len2, 0.0, 1.0);
    const double px = ax + t * ex - x, pz = az + t * ez - z;
    return px * px + pz * pz;
}
}  // namespace

bool ring_edge_within(const std::vector<double>& ring, double x, double z, double d, double d2) {
    const std::size_t n = ring.size() / 2;
    for (std::size_t i = 0, j = n ? n - 1 : 0; i < n; j = i++) {
        auto got = edge_dist2(ring[2 * j], ring[2 * j + 1], ring[2 * i], ring[2 * i + 1], x, z, d);
        if (got && d2 >= *got) return true;
    }
    return false;
}

double ring_nearest_sq(const std::vector<double>& ring, double x, double z, double best2) {
    double e = std::sqrt(best2);
    const std::size_t n = ring.size() / 2;
    for (std::size_t i = 0, j = n ? n - 1 : 0; i < n; j = i++) {
        auto got = edge_dist2(ring[2 * j], ring[2 * j + 1], ring[2 * i], ring[2 * i + 1], x, z, e);
        if (got && *got < best2) {
            best2 = *got;
            e = std::sqrt(best2);
        }
    }
    return best2;
}

std::uint32_t AreaGrid::insert_area(std::vector<double> outer, std::vector<std::vector<double>> holes) {
    core::CategoryScope scope(core::MemCategory::CollisionGrids);
    AreaRecord a;
    for (std::size_t i = 0; i + 1 < outer.size(); i += 2) {
        if (!std::isnan(outer[i])) {
            a.min_x = std::min(a.min_x, outer[i]);
            a.max_x = std::max(a.max_x, outer[i]);
        }
        if (!std::isnan(outer[i + 1])) {
            a.min_z = std::min(a.min_z, outer[i + 1]);
            a.max_z = std::max(a.max_z, outer[i + 1]);
        }
    }
    if (outer.size() % 2) outer.pop_back();
    for (auto& h : holes)
        if (h.size() % 2) h.pop_back();
    a.outer = std::move(outer);
    a.holes = std::move(holes);
    CellRange range;  // empty for a ring without vertices
    if (a.min_x <= a.max_x && a.min_z <= a.max_z) range = registrable(range_of(a.min_x, a.min_z, a.max_x, a.max_z));
    const auto index = static_cast<std::uint32_t>(areas_.size());
    areas_.push_back(std::move(a));
    register_handle(range, 2, index);
    return index;
}

std::optional<std::uint32_t> AreaGrid::find(double x, double z) const {
    if (cells_.empty()) return std::nullopt;
    const CellLists* lists = cell_lists(cell_index(x, cell_), cell_index(z, cell_));
    if (!lists) return std::nullopt;
    for (std::uint32_t i : lists->kinds[2]) {
        const AreaRecord& a = areas_[i];
        if (!(a.min_x <= x && x <= a.max_x && a.min_z <= z && z <= a.max_z)) continue;
        if (!point_in_polygon(x, z, a.outer)) continue;
        bool in_hole = false;
        for (const auto& h : a.holes)
            if (point_in_polygon(x, z, h)) {
                in_hole = true;
                break;
            }
        if (!in_hole) return i;
    }
    return std::nullopt;
}

std::uint32_t AreaGrid::seam_candidates(const std::vector<std::uint32_t>& list, double x, double z,
                                        std::uint32_t wanted) const {
    std::uint32_t count = 0;
    for (std::uint32_t i : list) {
        if (count >= wanted) break;
        const AreaRecord& a = areas_[i];
        if (a.min_x - 0.08 <= x && x <= a.max_x + 0.08 && a.min_z - 0.08 <= z && z <= a.max_z + 0.08) ++count;
    }
    return count;
}

bool AreaGrid::clear_of_edges(double x, double z, double distance) const {
    const double d = distance + 0.000001;
    const double d2 = d * d;
    bool clear = true;
    walk_cells(range_of(x - d, z - d, x + d, z + d), [&](std::int32_t, std::int32_t, const CellLists& lists) {
        for (std::uint32_t i : lists.kinds[2]) {
            if (!clear) return;
            const AreaRecord& a = areas_[i];
            if (!(a.min_x - d <= x && x <= a.max_x + d && a.min_z - d <= z && z <= a.max_z + d)) continue;
            if (ring_edge_within(a.outer, x, z, d, d2)) clear = false;
            for (const auto& h : a.holes)
                if (clear && ring_edge_within(h, x, z, d, d2)) clear = false;
        }
    });
    return clear;
}

bool AreaGrid::between_two_areas(double x, double z, double distance) const {
    const double s = distance * 0.7071067811865476;
    const double offsets[4][2] = {{distance, 0.0}, {0.0, distance}, {s, s}, {s, -s}};
    for (const auto& o : offsets) {
        const auto a = find(x - o[0], z - o[1]);
        const auto b = find(x + o[0], z + o[1]);
        if (a && b && *a != *b) return true;
    }
    return false;
}

bool AreaGrid::contains_or_seam(double x, double z) const {
    if (find(x, z)) return true;
    const std::int32_t ix = cell_index(x, cell_), iz = cell_index(z, cell_);
    const double border = std::min({x - ix * cell_, (ix + 1.0) * cell_ - x, z - iz * cell_, (iz + 1.0) * cell_ - z});
    if (border > 0.08) {
        if (cells_.empty()) return false;
        const CellLists* lists = cell_lists(ix, iz);
        if (!lists || seam_candidates(lists->kinds[2], x, z, 2) < 2) return false;
    }
    if (clear_of_edges(x, z, 0.08)) return false;
    return between_two_areas(x, z, 0.08);
}

double AreaGrid::edge_distance(double x, double z, double limit) const {
    double best2 = limit * limit;
    walk_cells(range_of(x - limit, z - limit, x + limit, z + limit),
               [&](std::int32_t, std::int32_t, const CellLists& lists) {
                   for (std::uint32_t i : lists.kinds[2]) {
                       const AreaRecord& a = areas_[i];
                       const double e = std::sqrt(best2);
                       if (!(a.min_x - e <= x && x <= a.max_x + e && a.min_z - e <= z && z <= a.max_z + e)) continue;
                       best2 = ring_nearest_sq(a.outer, x, z, best2);
                       for (const auto& h : a.holes) best2 = ring_nearest_sq(h, x, z, best2);
                   }
               });
    return std::sqrt(best2);
}

}  // namespace dv::world
