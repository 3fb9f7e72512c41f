#include "dv-world/bridges.hpp"

#include "dv-core/num.hpp"
#include "dv-world/road_class.hpp"
#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <unordered_set>

namespace dv::world {
namespace {

double smoothstep(double t) { return t * t * (3.0 - 2.0 * t); }

struct ProfileConstraint {
    std::uint64_t tag = 0;
    double s = 0.0;
    double height = 0.0;
};

struct ControlPoint {
    double s = 0.0, h = 0.0;
};

using WaterTest = std::function<bool(double, double)>;

double min_ignoring_nan(std::initializer_list<double> v) {
    double best = NAN;
    for (double x : v)
        if (!std::isnan(x) && (std::isnan(best) || x < best)) best = x;
    return best;
}

}  // namespace

void collect_road_crossings(const Bridges& bridges, double cx, double cz, double r, const Bridge& b, std::size_t k,
                            const std::unordered_set<std::uint32_t>& bridge_nodes, const data::MapData& map,
                            const HeightGrid& terrain, std::vector<RoadCrossing>& out) {
    if (k + 1 >= b.xs.size() || k + 1 >= b.dist.size()) return;
    const double px = b.xs[k], pz = b.zs[k], dx = b.xs[k + 1] - px, dz = b.zs[k + 1] - pz;
    bridges.under_grid.visit_segments(
        bridges.under_grid.range_of(cx - r, cz - r, cx + r, cz + r), [&](std::uint32_t, const auto& u) {
            if (bridge_nodes.contains(u.payload.node_a) || bridge_nodes.contains(u.payload.node_b)) return;
            const double det = (u.z1 - u.z0) * dx - (u.x1 - u.x0) * dz;
            if (std::abs(det) < 1e-9) return;
            const double t = ((u.z1 - u.z0) * (u.x0 - px) - (u.x1 - u.x0) * (u.z0 - pz)) / det;
            const double w = ((u.x0 - px) * dz - (u.z0 - pz) * dx) / det;
            if (!(t >= 0.0 && t <= 1.0 && w >= 0.0 && w <= 1.0)) return;
            const std::string& kind = u.payload.road < map.roads.size() ? map.roads[u.payload.road].c : std::string();
            // Car roads and tracks need room for lorries and farm machines; paths for people.
            const double clearance = is_car_road_kind(kind) || kind == "track" ? 5.6 : 4.0;
            out.push_back({1, u.payload.road, b.dist[k] + t * (b.dist[k + 1] - b.dist[k]),
                           clearance + terrain.height_at(px + t * dx, pz + t * dz)});
        });
}

bool low_car_deck_near(const Bridges& bridges, double x, double z, double r, std::optional<std::uint64_t> excluded,
                       const HeightGrid& terrain, const data::MapData& map) {
    bool low = false;
    bridges.deck_grid.visit_segments(bridges.deck_grid.range_of(x - r, z - r, x + r, z + r), [&](std::uint32_t, const auto& s) {
        if (low || s.payload.bridge >= bridges.bridges.size()) return;
        const Bridge& B = bridges.bridges[s.payload.bridge];
        const std::uint64_t j = s.payload.segment;
        if (!B.carries_cars || B.heights.size() != B.xs.size()) return;
        if (excluded && *excluded == s.payload.bridge) return;
        if (j >= B.segment_road.size() || j + 1 >= B.heights.size()) return;
        if (B.segment_road[j] >= map.roads.size() || map.roads[B.segment_road[j]].c == "service") return;
        const double dx = s.x1 - s.x0, dz = s.z1 - s.z0;
        const double den = std::max(dx * dx + dz * dz, 1e-9);
        const double t = std::clamp(((x - s.x0) * dx + (z - s.z0) * dz) / den, 0.0, 1.0);
        if (std::hypot(x - (s.x0 + t * dx), z - (s.z0 + t * dz)) > B.half_width + 8.0) return;
        const double deck = B.heights[j] + (B.heights[j + 1] - B.heights[j]) * t;
        if (deck - terrain.height_at(x, z) < 4.0) low = true;
    });
    return low;
}

std::vector<float> deck_underside_profile(const Bridge& b, double water_level, const WaterTest& water,
                                          const HeightGrid& terrain, std::size_t from, std::size_t to) {
    to = std::min({to, b.heights.size(), b.xs.size(), b.zs.size()});
    std::vector<float> out;
    for (std::size_t i = from; i < to; ++i) {
        const double h = b.heights[i];
        double t;
        if (water(b.xs[i], b.zs[i])) {
            t = std::clamp(h - water_level - 0.3, 0.35, 1.2);
            // Short bridges over water are footbridges and small road bridges: thin decks.
            if (b.length < 40.0) t = std::min(t, 0.5);
        } else {
            t = std::clamp(h - terrain.height_at(b.xs[i], b.zs[i]) - 0.3, 0.35, 1.2);
        }
        out.push_back(static_cast<float>(h - t));
    }
    return out;
}

void fit_deck_ends(Bridge& b, const HeightGrid& terrain) {
    for (BridgeEnd& e : b.ends) {
        if (e.approach_line) {
            e.deck_height = terrain.height_at(e.x, e.z);
            const auto p = point_along_polyline(*e.approach_line, 10.0);
            e.deck_grade = std::clamp((e.deck_height - terrain.height_at(p[0], p[1])) / std::max(p[2], 2.0), -0.06, 0.06);
        } else {
            const double here = terrain.height_at(e.x, e.z);
            const double out = terrain.height_at(e.x - 6.0 * e.dir_x, e.z - 6.0 * e.dir_z);
            e.deck_height = std::isnan(out) ? here : std::max(here, out);
            e.deck_grade = 0.0;
        }
    }
}

void fit_bridge_profile(Bridges& bridges, const data::MapData& map, const HeightGrid& terrain, std::size_t index,
                        const WaterTest& water) {
    Bridge& b = bridges.bridges[index];
    const std::size_t n = b.xs.size();
    const double L = std::max(b.length, 0.001);
    const double e = b.ends[0].deck_height, f = b.ends[1].deck_height;
    const double g0 = b.ends[0].deck_grade, g1 = b.ends[1].deck_grade;
    const std::unordered_set<std::uint32_t> D(b.nodes.begin(), b.nodes.end());

    std::vector<ProfileConstraint> constraints;
    std::vector<RoadCrossing> crossings;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double px = b.xs[i], pz = b.zs[i], dx = b.xs[i + 1] - px, dz = b.zs[i + 1] - pz;
        const double mx = px + dx / 2.0, mz = pz + dz / 2.0;
        crossings.clear();
        collect_road_crossings(bridges, mx, mz, 2.0, b, i, D, map, terrain, crossings);
        for (const RoadCrossing& c : crossings)
            constraints.push_back({(std::uint64_t{c.road} << 32) | c.kind, c.station, c.min_top});
        if (L > 60.0 && i % 5 == 0 && water(b.xs[i], b.zs[i])) constraints.push_back({0, b.dist[i], bridges.water_level + 6.0});
    }
    const bool crossed = std::any_of(constraints.begin(), constraints.end(), [](const auto& c) { return c.tag != 0; });

    // Measured heights along the bridge's own roads.
    std::vector<double> M;
    bool road_profile = false;
    const bool any_list = std::any_of(b.roads.begin(), b.roads.end(), [&](std::uint32_t r) {
        return r < map.roads.size() && map.roads[r].bp.has_value();
    });
    if (L >= 6.0 && std::abs(e - f) <= 0.14 * L && n > 2 && any_list) {
        M.assign(n, NAN);
        std::size_t known = 0;
        for (std::size_t w = 0; w < n; ++w) {
            const std::uint32_t R = b.segment_road[w == 0 ? 0 : w - 1];
            const auto& bp = map.roads[R].bp;
            if (!bp || bp->size() < 2) continue;
            const PieceLength* piece = nullptr;
            for (const auto& p : b.pieces)
                if (p.road == R && p.length >= 0.001) {
                    piece = &p;
                    break;
                }
            if (!piece) continue;
            const double Z = piece->length;
            const double q = piece->reversed ? Z - b.road_dist[w] : b.road_dist[w];
            const std::size_t m = bp->size();
            const double u = std::clamp(q / Z, 0.0, 1.0) * static_cast<double>(m - 1);
            const std::size_t p = std::min(static_cast<std::size_t>(std::floor(u)), m - 2);
            double value = NAN;
            if ((*bp)[p]) {
                value = *(*bp)[p];
                if ((*bp)[p + 1]) value += (*(*bp)[p + 1] - value) * (u - static_cast<double>(p));
            } else if ((*bp)[p + 1]) {
                value = *(*bp)[p + 1];
            } else {
                continue;
            }
            if (!std::isnan(value)) {
                M[w] = value;
                ++known;
            }
        }
        if (static_cast<double>(known) >= 0.5 * static_cast<double>(n)) {
            road_profile = true;
            std::optional<std::size_t> last;
            for (std::size_t j = 0; j < n; ++j) {
                if (std::isnan(M[j])) continue;
                if (!last)
                    for (std::size_t k = 0; k < j; ++k) M[k] = M[j];
                else
                    for (std::size_t k = *last + 1; k < j; ++k) {
                        const double t = (b.dist[k] - b.dist[*last]) / (b.dist[j] - b.dist[*last]);
                        M[k] = M[*last] + (M[j] - M[*last]) * t;
                    }
                last = j;
            }
            for (std::size_t k = *last + 1; k < n; ++k) M[k] = M[*last];
        }
    }

    std::vector<ControlPoint> pts{{0.0, e}, {L, f}};
    if (!road_profile && !b.level) {
        if (L > 60.0)
            pts.push_back({L / 2.0, (e + f) / 2.0 + std::min((L - 60.0) * 0.004, 1.5)});
        else if (L >= 8.0 && !crossed && water(b.xs[n / 2], b.zs[n / 2]))
            pts.push_back({L / 2.0, (e + f) / 2.0 + std::clamp(0.04 * L, 0.4, 1.2)});
    }
    for (const auto& c : constraints)
        if (!road_profile || c.tag != 0)
            pts.push_back({c.s, min_ignoring_nan({c.height + 0.4, e + 0.06 * c.s, f + 0.06 * (L - c.s)})});
    // Insertion sort keeps equal distances in their order.
    for (std::size_t i = 1; i < pts.size(); ++i)
        for (std::size_t j = i; j > 0 && pts[j].s < pts[j - 1].s; --j) std::swap(pts[j], pts[j - 1]);
    std::vector<ControlPoint> hull;
    for (const auto& p : pts) {
        while (hull.size() >= 2) {
            const auto& a = hull[hull.size() - 2];
            const auto& c = hull.back();
            if ((c.s - a.s) * (p.h - a.h) - (c.h - a.h) * (p.s - a.s) >= 0.0)
                hull.pop_back();
            else
                break;
        }
        hull.push_back(p);
    }
    std::vector<double> H(n);
    for (std::size_t j = 0; j < n; ++j) {
        const double s = b.dist[j];
        if (hull.size() == 1) {
            H[j] = static_cast<float>(hull[0].h);
            continue;
        }
        std::size_t k = 1;
        while (k < hull.size() - 1 && hull[k].s < s) ++k;
        const auto& a = hull[k - 1];
        const auto& c = hull[k];
        const double v = c.s == a.s ? a.h : a.h + (c.h - a.h) * (s - a.s) / (c.s - a.s);
        H[j] = static_cast<float>(v);
    }
    if (road_profile) {
        const double r = std::min(L / 2.5, 16.0);
        for (std::size_t j = 0; j < n; ++j) {
            const double s = b.dist[j];
            const double u = std::clamp(s / r, 0.0, 1.0), v = std::clamp((L - s) / r, 0.0, 1.0);
            double value = M[j] + (1.0 - smoothstep(u)) * (e - M[0]) + (1.0 - smoothstep(v)) * (f - M[n - 1]);
            if (crossed && (std::isnan(value) || H[j] > value)) value = H[j];
            H[j] = value;
        }
        for (std::size_t j = 0; j < n; ++j) {
            const double s = b.dist[j];
            const double lo = std::max(f - 0.14 * (L - s), e - 0.14 * s);
            const double hi = std::min(f + 0.14 * (L - s), e + 0.14 * s);
            if (H[j] < lo) H[j] = lo;
            if (H[j] > hi) H[j] = hi;
        }
        for (std::size_t j = 1; j < n; ++j) H[j] = std::min(H[j], H[j - 1] + 0.14 * (b.dist[j] - b.dist[j - 1]));
        for (std::size_t j = n - 1; j >= 1; --j) H[j - 1] = std::min(H[j - 1], H[j] + 0.14 * (b.dist[j] - b.dist[j - 1]));
    }
    if (n >= 5) {
        const std::int64_t k = std::min<std::int64_t>(road_profile ? 3 : 6, static_cast<std::int64_t>((n - 1) / 4));
        const auto last = static_cast<std::int64_t>(n - 1);
        const double h0 = H[0], hn = H[n - 1];
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<double> next(n);
            auto V = [&](std::int64_t i) {
                if (i < 0) return H[0] + static_cast<double>(i) * (b.dist[1] - b.dist[0]) * g0;
                if (i > last) return H[n - 1] - static_cast<double>(i - last) * (b.dist[n - 1] - b.dist[n - 2]) * g1;
                return H[static_cast<std::size_t>(i)];
            };
            for (std::int64_t j = 0; j <= last; ++j) {
                double sum = 0.0;
                for (std::int64_t i = j - k; i <= j + k; ++i) sum += V(i);
                next[static_cast<std::size_t>(j)] = sum / static_cast<double>(2 * k + 1);
            }
            H = std::move(next);
        }
        (void)h0;
        (void)hn;
        const double q = road_profile ? std::min(L / 2.0, 24.0) : 24.0;
        const double H0 = H[0], Hn = H[n - 1];
        for (std::size_t j = 0; j < n; ++j) {
            const double s = b.dist[j];
            H[j] += (1.0 - smoothstep(std::clamp(s / q, 0.0, 1.0))) * (e - H0) +
                    (1.0 - smoothstep(std::clamp((L - s) / q, 0.0, 1.0))) * (f - Hn);
        }
    }
    double clearance = 0.0;
    b.heights.assign(n, 0.0f);
    for (std::size_t j = 0; j < n; ++j) {
        b.heights[j] = static_cast<float>(H[j]);
        const double c = H[j] - terrain.height_at(b.xs[j], b.zs[j]);
        if (c > clearance) clearance = c;
    }
    b.clearance = clearance;
    b.measured = road_profile;
}

namespace {

std::pair<std::int32_t, std::int32_t> cell64(double x, double z) {
    return {saturating_cast<std::int32_t>(std::floor(x / 64.0)), saturating_cast<std::int32_t>(std::floor(z / 64.0))};
}

struct Cell64Hash {
    std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& c) const {
        return cell_hash(static_cast<std::uint64_t>(cell_key(c.first, c.second)));
    }
};

std::uint64_t step_count(double len) {
    const double c = std::ceil(len / 32.0);
    // Far-flung nodes of a damaged map would make this enormous; such a segment gets one step.
    if (!(c >= 1.0) || c > 1e6) return 1;
    return static_cast<std::uint64_t>(c);
}

}  // namespace

void carve_terrain_under_decks(const Bridges& bridges, HeightGrid& grid) {
    if (!grid.present || grid.cols < 2) return;
    const std::uint64_t rows = grid.heights->size() / grid.cols;
    std::vector<float>* heights = nullptr;
    for (const Bridge& b : bridges.bridges) {
        for (std::size_t i = 0; i < b.heights.size() && i < b.xs.size(); ++i) {
            const double x = b.xs[i], z = b.zs[i];
            const float h = b.heights[i];
            const double r = b.half_width + 1.0;
            const double c0 = std::max(0.0, std::floor((x - r - grid.x0) / grid.cell));
            const double c1 = std::min(static_cast<double>(grid.cols - 1), std::ceil((x + r - grid.x0) / grid.cell));
            const double r0 = std::max(0.0, std::floor((z - r - grid.z0) / grid.cell));
            const double r1 = std::min(static_cast<double>(rows - 1), std::ceil((z + r - grid.z0) / grid.cell));
            if (!(c0 <= c1) || !(r0 <= r1)) continue;
            for (auto row = static_cast<std::uint64_t>(r0); row <= static_cast<std::uint64_t>(r1); ++row)
                for (auto col = static_cast<std::uint64_t>(c0); col <= static_cast<std::uint64_t>(c1); ++col) {
                    const std::uint64_t k = row * grid.cols + col;
                    if (grid.conform_mask && (*grid.conform_mask)[k]) continue;
                    const float lowered = h - 0.35f;
                    if (lowered < (*grid.heights)[k]) {
                        if (!heights) heights = &grid.heights_for_write();
                        (*heights)[k] = lowered;
                    }
                }
        }
    }
}

core::Task<> profile_bridges(Bridges& bridges, const data::MapData& map, HeightGrid& heights, const World& water_world,
                             core::SliceBudget& budget) {
    const WaterTest water = [&](double x, double z) { return water_world.is_water(x, z); };
    const std::uint64_t nodes = map.nodes.size() / 2;
    const bool measured = co_await apply_bridge_surfaces(bridges, map, budget);
    if (!measured) {
    for (Bridge& b : bridges.bridges) fit_deck_ends(b, heights);

    std::unordered_set<std::pair<std::int32_t, std::int32_t>, Cell64Hash> cells;
    for (const Bridge& b : bridges.bridges) {
        co_await budget.checkpoint();
        for (std::size_t i = 0; i + 1 < b.xs.size(); ++i) {
            const double dx = b.xs[i + 1] - b.xs[i], dz = b.zs[i + 1] - b.zs[i];
            const std::uint64_t count = step_count(std::hypot(dx, dz));
            for (std::uint64_t k = 0; k < count; ++k) {
                const double t = static_cast<double>(k) / static_cast<double>(count);
                const auto [cx, cz] = cell64(b.xs[i] + dx * t, b.zs[i] + dz * t);
                for (std::int64_t ox = -1; ox <= 1; ++ox)
                    for (std::int64_t oz = -1; oz <= 1; ++oz)
                        cells.insert({saturating_cast<std::int32_t>(cx + ox), saturating_cast<std::int32_t>(cz + oz)});
            }
        }
    }
    SegmentGrid<UnderRoadPayload> under(32.0);
    if (!bridges.bridges.empty()) {
        for (std::uint32_t r = 0; r < map.roads.size(); ++r) {
            co_await budget.tick();
            const data::Road& road = map.roads[r];
            if (road.b) continue;
            for (std::size_t i = 0; i + 1 < road.n.size(); ++i) {
                const std::uint32_t a = road.n[i], bn = road.n[i + 1];
                if (a >= nodes || bn >= nodes) continue;
                const double ax = map.nodes[2 * a], az = map.nodes[2 * a + 1];
                const double bx = map.nodes[2 * bn], bz = map.nodes[2 * bn + 1];
                const std::uint64_t count = step_count(std::hypot(bx - ax, bz - az));
                bool near = cells.contains(cell64(bx, bz));
                for (std::uint64_t k = 0; k < count && !near; ++k) {
                    const double t = static_cast<double>(k) / static_cast<double>(count);
                    near = cells.contains(cell64(ax + (bx - ax) * t, az + (bz - az) * t));
                }
                if (near) under.insert(ax, az, bx, bz, UnderRoadPayload{r, a, bn});
            }
        }
    }
    bridges.under_grid = std::move(under);
    for (std::size_t i = 0; i < bridges.bridges.size(); ++i) {
        co_await budget.checkpoint();
        fit_bridge_profile(bridges, map, heights, i, water);
    }
    bool raised = false;
    for (Bridge& b : bridges.bridges) {
        co_await budget.checkpoint();
        for (BridgeEnd& e : b.ends) {
            if (!e.no_approach) continue;
            double h = -INFINITY;
            for (const Bridge& o : bridges.bridges) {
                if (&o == &b || o.heights.size() != o.xs.size()) continue;
                for (std::size_t j = 0; j < o.xs.size(); ++j)
                    if (std::hypot(o.xs[j] - e.x, o.zs[j] - e.z) < 30.0) h = std::max(h, double(o.heights[j]));
            }
            if (h > e.deck_height + 1.0) {
                e.deck_height = h;
                raised = true;
            }
        }
    }
    if (raised)
        for (std::size_t i = 0; i < bridges.bridges.size(); ++i) {
            const Bridge& b = bridges.bridges[i];
            if (!b.ends[0].no_approach && !b.ends[1].no_approach) continue;
            co_await budget.checkpoint();
            fit_bridge_profile(bridges, map, heights, i, water);
        }
    }
    SegmentGrid<DeckSegmentPayload> decks(24.0);
    for (const Bridge& b : bridges.bridges)
        for (std::size_t i = 0; i + 1 < b.xs.size(); ++i) {
            co_await budget.tick();
            decks.insert(b.xs[i], b.zs[i], b.xs[i + 1], b.zs[i + 1], DeckSegmentPayload{b.index, i});
        }
    bridges.deck_grid = std::move(decks);
    bridges.under_grid = SegmentGrid<UnderRoadPayload>(32.0);
    if (!measured) carve_terrain_under_decks(bridges, heights);
    for (Bridge& b : measured ? std::span<Bridge>() : std::span<Bridge>(bridges.bridges))
        b.bottoms = deck_underside_profile(b, bridges.water_level, water, heights, 0, b.heights.size());
    // Service roads under decks too low to drive beneath.
    for (std::uint32_t r = 0; r < map.roads.size(); ++r) {
        co_await budget.tick();
        const data::Road& road = map.roads[r];
        if (road.c != "service" || bridges.bridges.empty()) continue;
        std::optional<std::uint64_t> own;
        if (auto it = bridges.bridge_of_road.find(r); it != bridges.bridge_of_road.end()) own = it->second.bridge;
        for (std::size_t i = 0; i + 1 < road.n.size(); ++i) {
            const std::uint32_t a = road.n[i], bn = road.n[i + 1];
            if (a >= nodes || bn >= nodes) continue;
            bool blocked = false;
            for (double frac : {0.0, 0.5, 1.0}) {
                if (blocked) break;
                const double px = map.nodes[2 * a] + (map.nodes[2 * bn] - map.nodes[2 * a]) * frac;
                const double pz = map.nodes[2 * a + 1] + (map.nodes[2 * bn + 1] - map.nodes[2 * a + 1]) * frac;
                blocked = low_car_deck_near(bridges, px, pz, bridges.widest + 8.0, own, heights, map);
            }
            if (blocked) bridges.blocked_segments.insert((std::uint64_t{r} << 32) | static_cast<std::uint32_t>(i));
        }
    }
}

}  // namespace dv::world
