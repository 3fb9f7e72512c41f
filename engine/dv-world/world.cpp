#include "dv-world/world.hpp"

#include "dv-core/prof.hpp"
#include "dv-world/geodesy.hpp"
#include "dv-world/road_class.hpp"
#include "dv-world/road_scans.hpp"

#include <algorithm>
#include <cmath>

namespace dv::world {

// ---- bit rasters ----

BitGrid BitGrid::make(std::uint64_t width, std::uint64_t height, double cell, double x0, double z0) {
    BitGrid g;
    g.width = width;
    g.height = height;
    g.cell = cell;
    g.x0 = x0;
    g.z0 = z0;
    g.words.assign((width * height + 63) / 64, 0);
    return g;
}

bool BitGrid::get(std::uint64_t col, std::uint64_t row) const {
    if (col >= width || row >= height) return false;
    const std::uint64_t i = row * width + col;
    return (words[i / 64] >> (i % 64)) & 1u;
}

void BitGrid::set(std::uint64_t col, std::uint64_t row) {
    if (col >= width || row >= height) return;
    const std::uint64_t i = row * width + col;
    words[i / 64] |= std::uint64_t{1} << (i % 64);
}

bool BitGrid::at(double x, double z) const {
    const double fc = std::floor((x - x0) / cell), fr = std::floor((z - z0) / cell);
    if (!(fc >= 0.0) || !(fr >= 0.0)) return false;
    return get(saturating_cast<std::uint64_t>(fc), saturating_cast<std::uint64_t>(fr));
}

bool BitGrid::get_or_true(const std::optional<BitGrid>& grid, double x, double z) {
    if (!grid) return true;
    const BitGrid& g = *grid;
    const double fc = std::floor((x - g.x0) / g.cell), fr = std::floor((z - g.z0) / g.cell);
    if (!(fc >= 0.0) || !(fr >= 0.0) || fc >= static_cast<double>(g.width) || fr >= static_cast<double>(g.height))
        return true;
    return g.get(static_cast<std::uint64_t>(fc), static_cast<std::uint64_t>(fr));
}

// ---- roads and ground ----

RoadHit World::nearest_road_impl(double x, double z, double radius, std::optional<double> ref) const {
    return scan_nearest_road(*this, x, z, radius, ref, [](std::uint32_t) { return true; });
}


double World::road_or_terrain_height(std::optional<std::uint32_t> road, double x, double z) const {
    if (road)
        if (auto h = bridges.bridge_deck_height(*road, x, z)) return *h;
    return heights.height_at(x, z);
}

namespace {

// The harbour-access exits: a position on the quay and a second point where the path leaves it.
RoadHit harbour_access_probe(const World& w, double x, double z, std::optional<double> ref) {
    const data::MapData& map = *w.map;
    const std::uint64_t n = map.nodes.size() / 2;
    for (const auto& f : map.waterExits) {
        if (f.kind != "harbour-access") continue;
        const double qx = f.road_x, qz = f.road_z;
        if (!(std::hypot(qx - x, qz - z) <= 2.5)) continue;
        double best = 25.0;
        bool found = false;
        std::uint32_t kept_road = 0;
        double kdx = 0, kdz = 0, khw = 0;
        for (std::uint32_t r = 0; r < map.roads.size(); ++r) {
            const data::Road& road = map.roads[r];
            if (road.c != "path" || road.b || road.n.size() < 2) continue;
            for (std::size_t i = 0; i + 1 < road.n.size(); ++i) {
                if (road.n[i] >= n || road.n[i + 1] >= n) continue;
                const double ax = map.nodes[2 * road.n[i]], az = map.nodes[2 * road.n[i] + 1];
                const double bx = map.nodes[2 * road.n[i + 1]], bz = map.nodes[2 * road.n[i + 1] + 1];
                const double ex = bx - ax, ez = bz - az;
                const double l2 = ex * ex + ez * ez;
                if (l2 < 1e-9) continue;
                const double t = std::clamp(((qx - ax) * ex + (qz - az) * ez) / l2, 0.0, 1.0);
                const double d = std::hypot(ax + t * ex - qx, az + t * ez - qz);
                if (d < best) {
                    best = d;
                    found = true;
                    kept_road = r;
                    const double l = std::sqrt(l2);
                    kdx = ex / l;
                    kdz = ez / l;
                    khw = road.w * 0.5;
                }
            }
        }
        if (!found) continue;
        const double h = w.heights.height_at(qx, qz);
        if (ref && std::abs(h - *ref) > 3.5) continue;
        return RoadHit{true, qx, qz, 0.0, kdx, kdz, std::max(khw, 3.0), h, kept_road};
    }
    return {};
}

}  // namespace

bool World::is_on_road(double x, double z, std::optional<double> ref) const {
    const RoadHit hit = nearest_road_impl(x, z, 10.0, ref);
    if (hit.found && hit.half_width + 1.5 > hit.dist) return true;
    const RoadHit p = harbour_access_probe(*this, x, z, ref);
    return p.found && p.half_width + 1.5 > p.dist;
}

bool World::is_on_car_road(double x, double z, double y) const {
    const RoadHit hit = nearest_road_point(*this, x, z, 12.0, y, *this);
    return hit.found && hit.half_width > hit.dist;
}

RoadHit World::nearest_harbour_access(double x, double z, double reach, double best) const {
    RoadHit answer;
    for (const auto& f : map->waterExits) {
        if (f.kind != "harbour-access" || !(std::hypot(f.x - x, f.z - z) <= reach)) continue;
        const RoadHit p = harbour_access_probe(*this, f.road_x, f.road_z, std::nullopt);
        if (!p.found) continue;
        const double d = std::hypot(p.x - x, p.z - z);
        if (d < best) {
            best = d;
            answer = p;
        }
    }
    return answer;
}

bool World::is_harbour_path(std::uint32_t road, double x, double z) const {
    if (road >= map->roads.size() || map->roads[road].c != "path" || map->roads[road].b) return false;
    for (const auto& f : map->waterExits)
        if (f.kind == "harbour-access" && std::hypot(f.road_x - x, f.road_z - z) < 4.0) return true;
    return false;
}

double World::speed_limit_at(double x, double z) const {
    const RoadHit hit = nearest_road_impl(x, z, 9.0, std::nullopt);
    if (!hit.found || !(hit.half_width + 1.2 > hit.dist)) return 0.0;
    const data::Road& r = map->roads[hit.road];
    return road_speed_limit(r.c, r.ms);
}

std::optional<RoadTags> World::road_tags_at(double x, double z) const {
    const RoadHit hit = nearest_road_impl(x, z, 9.0, std::nullopt);
    if (!hit.found || !(hit.half_width + 1.2 > hit.dist)) return std::nullopt;
    const data::Road& r = map->roads[hit.road];
    RoadTags tags{r.c, std::nullopt};
    if (r.sf) tags.sf = std::string_view(*r.sf);
    return tags;
}

std::optional<data::BikeHit> World::bike_path_at(double x, double z, std::optional<double> ref) const {
    if (!bike_pack) return std::nullopt;
    // A body well above the ground (on a deck, in the air) is not riding the path below.
    if (ref && *ref - heights.height_at(x, z) > 2.0) return std::nullopt;
    return bike_pack->path_at(x, z);
}

bool World::is_bike_path(double x, double z, std::optional<double> ref) const {
    const auto hit = bike_path_at(x, z, ref);
    return hit && hit->kind >= 1 && hit->kind <= 3;
}

bool World::sand_at(double x, double z) const {
    if (!map->region || !map->region->sand) return false;
    if (!sand_areas.find(x, z)) return false;
    return !is_on_road(x, z, std::nullopt);
}

std::uint8_t World::ground_kind(double x, double z) const {
    if (is_open_water(x, z, std::nullopt)) return 7;
    const RoadHit hit = nearest_road_impl(x, z, 10.0, std::nullopt);
    if (hit.found && hit.half_width + 1.5 > hit.dist) {
        if (bridges.bridge_of_road.contains(hit.road)) return 8;
        const data::Road& r = map->roads[hit.road];
        return road_surface_of(r.c, r.sf ? std::optional<std::string_view>(*r.sf) : std::nullopt);
    }
    if (sand_at(x, z)) return 6;
    if (dirt_areas.find(x, z)) return 5;
    if (ramp_shapes.ground_at(x, z)) return 5;
    return 4;
}

std::uint8_t World::soft_ground_kind(double x, double z) const {
    const std::uint8_t k = ground_kind(x, z);
    if (k == 5) return 1;
    if (k == 6) return 2;
    for (const auto& a : map->areas) {
        if (a.k != "farm" || a.p.size() < 6) continue;
        double mnx = INFINITY, mnz = INFINITY, mxx = -INFINITY, mxz = -INFINITY;
        for (std::size_t i = 0; i + 1 < a.p.size(); i += 2) {
            mnx = std::min(mnx, a.p[i]);
            mxx = std::max(mxx, a.p[i]);
            mnz = std::min(mnz, a.p[i + 1]);
            mxz = std::max(mxz, a.p[i + 1]);
        }
        if (mnx <= x && x <= mxx && mnz <= z && z <= mxz && point_in_polygon(x, z, a.p)) return 1;
    }
    return 0;
}

// ---- water polygons ----

namespace {
bool land_bit(const World& w, double x, double z) { return BitGrid::get_or_true(w.land_raster, x, z); }
}  // namespace

bool World::in_water_area(double x, double z) const {
    if (!water_raster.at(x, z)) return false;
    // Sand grown over the water is beach, whatever the water polygon says.
    if (beach_raster && beach_raster->at(x, z)) return false;
    return water_areas.contains_or_seam(x, z);
}

bool World::in_water_area_cached(double x, double z, WaterAreaMemo& memo) const {
    if (!water_raster.at(x, z)) return false;
    if (beach_raster && beach_raster->at(x, z)) return false;
    if (memo.state != 2 && memo.radius >= std::hypot(x - memo.cx, z - memo.cz)) return memo.state == 1;
    const bool inside = water_areas.contains_or_seam(x, z);
    const double radius = water_areas.edge_distance(x, z, 8.0) - 0.08 - 0.00001;
    memo = WaterAreaMemo{x, z, radius, static_cast<std::uint8_t>(radius > 0.0 ? (inside ? 1 : 0) : 2)};
    return inside;
}

bool World::is_water(double x, double z) const {
    const bool land = land_bit(*this, x, z);
    if (!water_raster.at(x, z) && land) return false;
    if (in_water_area(x, z)) return true;
    return !land;
}

bool World::is_land(double x, double z) const { return land_bit(*this, x, z); }

bool World::is_open_water(double x, double z, std::optional<double> y) const {
    const bool land = land_bit(*this, x, z);
    if (!water_raster.at(x, z) && land) return false;
    if (!in_water_area(x, z) && land) return false;
    return !is_on_road(x, z, y);
}

// ---- obstacles and sight ----

namespace {
// Sampling a segment every few metres; a segment of absurd length from a damaged map must not
// spin for hours (2^20 samples cover 10 000 km).
constexpr std::int64_t kMaxSamples = std::int64_t{1} << 20;
}  // namespace

bool World::segment_blocked(double ax, double az, double bx, double bz) const {
    const double len = std::hypot(bx - ax, bz - az);
    if (!(len >= 2.5) || !obstacles.has_cells()) return false;
    const double dx = (bx - ax) / len, dz = (bz - az) / len;
    const double a2x = ax + dx, a2z = az + dz, b2x = bx - dx, b2z = bz - dz;
    const double count = std::ceil(len / 10.0);
    const double r = len / count * 0.5 + 1.0;
    const auto steps = std::min(saturating_cast<std::int64_t>(count), kMaxSamples);
    for (std::int64_t i = 0; i < steps; ++i) {
        const double f = (static_cast<double>(i) + 0.5) / count;
        if (obstacles.segment_crosses_wall(a2x + (b2x - a2x) * f, a2z + (b2z - a2z) * f, r, a2x, a2z, b2x, b2z))
            return true;
    }
    return false;
}

bool World::line_of_sight(double x0, double z0, double x1, double z1) const {
    const double len = std::hypot(x1 - x0, z1 - z0);
    if (!obstacles.has_cells()) return true;
    const double n = std::max(std::ceil(len / 10.0), 1.0);
    const double r = len / n * 0.5 + 1.0;
    const auto steps = std::min(saturating_cast<std::int64_t>(n), kMaxSamples);
    for (std::int64_t i = 0; i < steps; ++i) {
        const double f = (static_cast<double>(i) + 0.5) / n;
        if (obstacles.segment_crosses_wall(x0 + f * (x1 - x0), z0 + f * (z1 - z0), r, x0, z0, x1, z1)) return false;
    }
    return true;
}

std::pair<double, double> World::to_lat_lon(double x, double z) const { return map_to_lat_lon(*map, x, z); }

// ---- run-time obstacles ----

void World::begin_named_obstacles(const std::string& name, const std::array<double, 4>& box) {
    remove_named_obstacles(name);
    named_features[name] = NamedObstacles{box, {}, {}};
}

bool World::add_named_obstacles(const ChunkObstacles& chunk, ObstacleCursor& cursor, std::uint64_t budget,
                                double deadline) {
    auto it = named_features.find(chunk.name);
    if (it == named_features.end()) return true;
    std::uint32_t c = 0;
    auto out_of_time = [&] {
        if (++c > 255) {
            c = 0;
            return core::prof_now() >= deadline;
        }
        return false;
    };
    while (budget > 0 && cursor.walls < chunk.walls.size()) {
        if (out_of_time()) return false;
        const auto& wall = chunk.walls[cursor.walls];
        obstacles.insert_wall(wall.x0, wall.z0, wall.x1, wall.z1, wall.value, wall.id);
        if (disabled_obstacles.contains(wall.id)) obstacles.disable(wall.id);
        it->second.walls.push_back(wall.id);
        ++cursor.walls;
        --budget;
    }
    while (budget > 0 && cursor.rounds < chunk.rounds.size()) {
        if (out_of_time()) return false;
        const auto& round = chunk.rounds[cursor.rounds];
        if (!removed_obstacles.contains(round.id)) {
            obstacles.insert_round(round.x, round.z, round.radius, round.id);
            // A destroyed prop's round obstacle stays parked when its chunk streams in again.
            if (disabled_obstacles.contains(round.id)) obstacles.disable(round.id);
            it->second.rounds.push_back(round.id);
        }
        ++cursor.rounds;
        --budget;
    }
    return cursor.walls >= chunk.walls.size() && cursor.rounds >= chunk.rounds.size();
}

void World::refresh_graph_box(const std::array<double, 4>& box) {
    const double g = 6.0;
    graph.mark_box(box[0] - g, box[1] - g, box[2] + g, box[3] + g);
    graph.invalidate_box(box[0] - g, box[1] - g, box[2] + g, box[3] + g);
}

void World::remove_named_obstacles(const std::string& name) {
    auto it = named_features.find(name);
    if (it == named_features.end()) return;
    for (std::uint32_t id : it->second.walls) obstacles.remove_wall(id);
    for (std::uint32_t id : it->second.rounds) obstacles.remove(id);
    const auto box = it->second.box;
    named_features.erase(it);
    const double g = 6.0;
    graph.invalidate_box(box[0] - g, box[1] - g, box[2] + g, box[3] + g);
}

void World::disable_obstacle(std::uint32_t id) {
    disabled_obstacles.insert(id);
    obstacles.disable(id);
    graph.clear_edge_cache();
}

void World::remove_obstacle(std::uint32_t id) {
    removed_obstacles.insert(id);
    obstacles.remove(id);
    graph.clear_edge_cache();
}

void World::take_swappable_parts(World& fresh, World& old_world) {
    fresh.obstacles = std::exchange(old_world.obstacles, ObstacleGrid(16.0));
    fresh.named_features = std::exchange(old_world.named_features, {});
    fresh.disabled_obstacles = std::exchange(old_world.disabled_obstacles, {});
    fresh.removed_obstacles = std::exchange(old_world.removed_obstacles, {});
}

}  // namespace dv::world

namespace dv::world {

// ---- water heights and exits ----

std::optional<double> World::ramp_height_at(double x, double z) const {
    // Concurrent first users wait for the one builder; a builder that throws lets the next one try.
    std::call_once(shore_ramps->once, [&] { shore_ramps->ramps = ShoreRamps::build(*map, *this); });
    return shore_ramps->ramps->surface_height(x, z);
}

bool World::is_shallow_water(double x, double z) const {
    if (!is_water(x, z)) return false;
    const auto r = ramp_height_at(x, z);
    return r && *r > -1.45;
}

double World::water_bed_height(double x, double z) const {
    const double t = heights.height_at(x, z);
    const double d = std::max(0.0, nearest_shore(x, z, 4.0).distance);
    const double c = d <= 1.2 ? -1.0 - 0.2 * d : -1.24 - 1.15 * (d - 1.2);
    const double b = std::isnan(c) ? t : std::min(t, c);
    const auto r = ramp_height_at(x, z);
    return r && !std::isnan(*r) ? std::max(b, *r) : b;
}

double World::bed_or_terrain_height(double x, double z) const {
    return is_water(x, z) ? water_bed_height(x, z) : heights.height_at(x, z);
}

const EdgeKindTable& World::edge_kind_table() const {
    std::call_once(edge_kinds->once, [&] { edge_kinds->table = build_edge_kind_table(*map); });
    return *edge_kinds->table;
}

bool World::shore_exit_allowed(double x, double z, double dir_x, double dir_z) const {
    const EdgeKindTable& table = edge_kind_table();
    const auto kx = saturating_cast<std::int64_t>(std::round(x * 4.0));
    const auto kz = saturating_cast<std::int64_t>(std::round(z * 4.0));
    double ex = 0, ez = 0, nx = 0, nz = 0;
    std::uint8_t state = 2;
    {
        WaterLookupMemo& memo = *water_lookup_cache;
        std::lock_guard lock(memo.lock);
        if (memo.kx == kx && memo.kz == kz) {
            ex = memo.ex, ez = memo.ez, nx = memo.nx, nz = memo.nz, state = memo.state;
        } else {
            if (const auto e = edge_kind_near(table, *map, x, z, *this)) {
                const double px = -e->dir_z, pz = e->dir_x;
                const bool s1 = is_water(e->x + 1.5 * px, e->z + 1.5 * pz), s2 = is_water(e->x - 1.5 * px, e->z - 1.5 * pz);
                ex = e->x;
                ez = e->z;
                if (s1 != s2) {
                    nx = s1 ? -px : px;
                    nz = s1 ? -pz : pz;
                    state = e->harbour ? 1 : 0;
                }
            }
            memo.kx = kx, memo.kz = kz, memo.ex = ex, memo.ez = ez, memo.nx = nx, memo.nz = nz, memo.state = state;
        }
    }
    if (state == 1) return false;
    double px = x, pz = z, dx = dir_x, dz = dir_z;
    if (state == 0) px = ex, pz = ez, dx = nx, dz = nz;
    for (double k : {2.0, 4.0})
        if (edge_kind_in_polygons(table.harbour_water, *map, px - k * dx, pz - k * dz)) return false;
    if (edge_kind_near_lines(table.quays, *map, px, pz)) return false;
    const double rx = px + 4.0 * dx, rz = pz + 4.0 * dz;
    const RoadHit hit = nearest_road_impl(rx, rz, 16.0, std::nullopt);
    const bool near3 = hit.found && hit.half_width + 3.0 > hit.dist;
    const bool cover = edge_kind_in_polygons(table.land_cover, *map, rx, rz);
    if (!near3 && cover && !obstacles.any_wall_within(px, pz, 8.0)) return true;
    if (obstacles.any_wall_within(px, pz, 24.0)) return false;
    const bool near8 = hit.found && hit.half_width + 8.0 > hit.dist;
    if (!near8) return true;
    return !obstacles.any_wall_within(px, pz, 90.0);
}

// ---- heights with decks ----

double World::height_with_decks(const HeightGrid& grid, double x, double z, double ceiling, double slack) const {
    Bridges::DeckVisit v{Bridges::DeckVisitor::Highest, grid.height_at(x, z), ceiling + slack, 0.0, false};
    bridges.deck_query(x, z, 0.6, v);
    return v.best;
}

double World::support_height(double x, double z, std::optional<double> ref) const {
    const double t = heights.height_at(x, z);
    if (bridges.empty()) return t;
    const double ceiling = ref ? (std::isnan(t) ? *ref : std::max(*ref, t)) + 6.0 : INFINITY;
    Bridges::DeckVisit v{Bridges::DeckVisitor::HighestCar, t, ceiling, 0.0, false};
    bridges.deck_query(x, z, 0.6, v);
    double best = v.best;
    const RoadHit hit = nearest_road_impl(x, z, 12.0, std::nullopt);
    if (hit.found && hit.half_width + 1.5 > hit.dist) {
        const Bridge* b = bridges.bridge_of(hit.road);
        if (b && b->carries_cars && hit.height <= ceiling && hit.height > best) best = hit.height;
    }
    return best;
}

bool World::deck_within(double x, double z, double y) const {
    if (bridges.empty()) return false;
    Bridges::DeckVisit v{Bridges::DeckVisitor::NearHeight, 0.0, 0.0, y, false};
    bridges.deck_query(x, z, 0.3, v);
    return v.found;
}

double World::ground_height(double x, double z) const {
    Bridges::DeckVisit any{Bridges::DeckVisitor::Any, 0.0, 0.0, 0.0, false};
    if (!bridges.empty()) bridges.deck_query(x, z, 1.0, any);
    if (any.found) {
        const RoadHit hit = nearest_road_impl(x, z, 8.0, std::nullopt);
        if (hit.found && hit.half_width + 0.6 > hit.dist && bridges.bridge_of_road.contains(hit.road)) return hit.height;
    }
    return heights.height_at(x, z);
}

double World::ramp_surface_height(double x, double z, std::optional<double> ceiling) const {
    const double c = ceiling.value_or(INFINITY);
    const double h = height_with_decks(heights, x, z, c, 1.2);
    const auto r = ramp_shapes.surface_height(x, z, c, 1.2);
    if (!r || std::isnan(*r)) return h;
    return std::max(*r, h);
}

std::optional<DeckContact> World::deck_contact(double x, double z, double y) const {
    if (bridges.empty()) return std::nullopt;
    const auto c = bridges.deck_contact_visit(x, z, y);
    if (!c) return std::nullopt;
    return DeckContact{c->first, c->second};
}

std::optional<std::array<double, 2>> World::harbour_point_ahead(double x, double z, double dir_x, double dir_z) const {
    double best = 3.0;
    std::optional<std::array<double, 2>> answer;
    harbour_points.visit_segments(harbour_points.range_of(x - 3.0, z - 3.0, x + 3.0, z + 3.0),
                                  [&](std::uint32_t, const auto& e) {
                                      const double d = std::hypot(e.x0 - x, e.z0 - z);
                                      const double ahead = (e.payload.x2 - x) * dir_x + (e.payload.z2 - z) * dir_z;
                                      if (d < best && ahead > 0.0) {
                                          best = d;
                                          answer = std::array<double, 2>{e.payload.x2, e.payload.z2};
                                      }
                                  });
    return answer;
}

bool World::segment_reaches_network(std::uint32_t road, std::uint32_t segment) const {
    constexpr double kReach = 150.0;
    constexpr std::size_t kMaxVisited = 95;
    if (road >= map->roads.size()) return false;
    const data::Road& r = map->roads[road];
    if (r.b || r.tunnel) return false;
    if (r.w > 0.0 && r.w < 3.0) return false;
    if (std::uint64_t{segment} + 1 >= r.n.size()) return false;
    const std::uint32_t a = r.n[segment], c = r.n[segment + 1];
    if (!graph.has_node(a) || !graph.has_node(c)) return true;
    auto dist = [&](std::uint32_t p, std::uint32_t q) {
        const auto pp = graph.position(p), pq = graph.position(q);
        return std::hypot(pq[0] - pp[0], pq[1] - pp[1]);
    };
    std::vector<std::uint32_t> visited{a, c}, stack{a, c};
    double total = dist(a, c);
    while (!stack.empty()) {
        const std::uint32_t o = stack.back();
        stack.pop_back();
        for (const GraphNeighbour& nb : graph.neighbours(o)) {
            if (std::find(visited.begin(), visited.end(), nb.to) != visited.end()) continue;
            total += dist(o, nb.to);
            if (total >= kReach) return true;
            if (visited.size() > kMaxVisited) return false;
            visited.push_back(nb.to);
            stack.push_back(nb.to);
        }
    }
    return total >= kReach;
}

bool World::near_circle_marker(double x, double z, double margin) const {
    for (const auto& r : roundabouts)
        if (std::hypot(x - r.x, z - r.z) < r.island + margin) return true;
    return false;
}

}  // namespace dv::world

namespace dv::world {

namespace {
// Concurrent first users wait for the one builder; a builder that throws leaves the cell empty and
// the next caller builds again.
void build_water_lazy(const World& w) {
    std::lock_guard lock(w.water_cell->lock);
    if (w.water_cell->map) return;
    auto source = std::make_shared<const WaterSource>(WaterSource::from_world(*w.map));
    auto map = std::make_shared<const WaterMap>(build_water_network(*source));
    w.water_cell->source = std::move(source);
    w.water_cell->map = std::move(map);
}
}  // namespace

std::shared_ptr<const WaterMap> World::water_network() const {
    build_water_lazy(*this);
    std::lock_guard lock(water_cell->lock);
    return water_cell->map;
}

std::shared_ptr<const WaterSource> World::waterway_graph() const {
    build_water_lazy(*this);
    std::lock_guard lock(water_cell->lock);
    return water_cell->source;
}

}  // namespace dv::world
