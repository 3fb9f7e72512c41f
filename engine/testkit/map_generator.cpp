#include "testkit/map_generator.hpp"

#include "testkit/heights_writer.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>

namespace dv::testkit {
namespace {

using nlohmann::json;

constexpr double kSpacing = 100.0;    // street grid spacing
constexpr double kRiverWidth = 40.0;
constexpr double kHeightCell = 10.0;

struct Builder {
    json nodes = json::array();
    json roads = json::array();
    std::uint32_t node_count = 0;

    std::uint32_t node(double x, double z) {
        nodes.push_back(x);
        nodes.push_back(z);
        return node_count++;
    }
    std::uint32_t road(const std::string& c, double w, const std::vector<std::uint32_t>& n, bool bridge = false,
                       std::optional<std::string> name = std::nullopt) {
        json r{{"c", c}, {"w", w}, {"n", n}};
        if (bridge) r["b"] = 1;
        if (name) r["name"] = *name;
        roads.push_back(std::move(r));
        return static_cast<std::uint32_t>(roads.size() - 1);
    }
    std::array<double, 2> pos(std::uint32_t n) const { return {nodes[2 * n].get<double>(), nodes[2 * n + 1].get<double>()}; }
};

json ring_json(std::initializer_list<double> xz) { return json(std::vector<double>(xz)); }

json rect(double x0, double z0, double x1, double z1) { return ring_json({x0, z0, x1, z0, x1, z1, x0, z1}); }

}  // namespace

GeneratedMap generate_map(const MapGenOptions& options) {
    std::mt19937_64 rng(options.seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };

    GeneratedMap out;
    MapFacts& f = out.facts;
    const double side = std::sqrt(std::max(options.area_km2, 0.25)) * 1000.0;
    const double half = side / 2.0;
    f.half_size = half;
    f.sea_z = half * 0.88;
    f.beach_z = half * 0.80;
    f.ring_radius = half * 0.72;
    f.river_x0 = std::round(half * 0.15 / kSpacing) * kSpacing + kSpacing * 0.3;
    f.river_x1 = f.river_x0 + kRiverWidth;

    Builder b;
    json doc;
    doc["attribution"] = "generated";
    doc["origin"] = {52.0, 5.0};
    doc["bounds"] = {-half, -half, half, half};
    doc["chunked"] = false;
    json region{{"name", "Velmar"}, {"country", "xx"}, {"sand", {{"grip", 0.6}, {"drag", 0.35}}}};
    doc["region"] = region;

    // ---- street grid: intersections jittered a little, shared by the crossing streets ----
    const double town = half * 0.62;
    const int n = std::max(3, static_cast<int>(std::floor(2.0 * town / kSpacing)) + 1);
    const double g0 = -static_cast<double>(n - 1) * kSpacing / 2.0;
    auto in_river = [&](double x, double margin) { return x > f.river_x0 - margin && x < f.river_x1 + margin; };
    std::vector<std::vector<std::optional<std::uint32_t>>> grid(n, std::vector<std::optional<std::uint32_t>>(n));
    for (int i = 0; i < n; ++i) {
        const double x = g0 + i * kSpacing;
        if (in_river(x, 15.0)) continue;  // that column would stand in the water
        for (int j = 0; j < n; ++j) {
            // Two statements: the order of function arguments is unspecified, and the map must be the
            // same whichever compiler built it.
            const double jx = uniform(-4, 4);
            const double jz = uniform(-4, 4);
            grid[i][j] = b.node(x + jx, g0 + j * kSpacing + jz);
        }
    }
    f.grid_nodes = b.node_count;
    auto street_class = [&](int k) { return k % 4 == 0 ? "secondary" : "residential"; };
    auto street_width = [&](int k) { return k % 4 == 0 ? 9.0 : 6.0; };

    // East-west streets; two of them cross the river on bridges, the rest end at the banks.
    const int bridge_row_a = n / 3, bridge_row_b = (2 * n) / 3;
    for (int j = 0; j < n; ++j) {
        std::vector<std::uint32_t> west, east;
        for (int i = 0; i < n; ++i) {
            if (!grid[i][j]) continue;
            (b.pos(*grid[i][j])[0] < f.river_x0 ? west : east).push_back(*grid[i][j]);
        }
        const std::string name = "Straat " + std::to_string(j);
        if (west.size() >= 2) b.road(street_class(j), street_width(j), west, false, name);
        if (east.size() >= 2) b.road(street_class(j), street_width(j), east, false, name);
        if ((j == bridge_row_a || j == bridge_row_b) && !west.empty() && !east.empty()) {
            const std::uint32_t r = b.road(street_class(j), street_width(j), {west.back(), east.front()}, true,
                                           name + " brug");
            f.bridge_roads.push_back(r);
            if (j == bridge_row_a) f.measured_bridge_road = r;
        }
    }
    // North-south streets.
    for (int i = 0; i < n; ++i) {
        std::vector<std::uint32_t> col;
        for (int j = 0; j < n; ++j)
            if (grid[i][j]) col.push_back(*grid[i][j]);
        if (col.size() >= 2) b.road(street_class(i), street_width(i), col, false, "Laan " + std::to_string(i));
    }

    // ---- ring road, its river crossings carried by bridges ----
    const int ring_nodes = std::max(24, static_cast<int>(2.0 * std::numbers::pi * f.ring_radius / 60.0));
    std::vector<std::uint32_t> ring;
    for (int k = 0; k < ring_nodes; ++k) {
        const double a = 2.0 * std::numbers::pi * k / ring_nodes;
        double x = f.ring_radius * std::cos(a), z = f.ring_radius * std::sin(a);
        if (in_river(x, 2.0)) x = x < (f.river_x0 + f.river_x1) / 2 ? f.river_x0 - 8.0 : f.river_x1 + 8.0;
        ring.push_back(b.node(x, z));
    }
    {
        std::vector<std::uint32_t> piece{ring[0]};
        for (int k = 1; k <= ring_nodes; ++k) {
            const std::uint32_t nk = ring[k % ring_nodes];
            const double xa = b.pos(piece.back())[0], xb = b.pos(nk)[0];
            const bool crosses = (xa < f.river_x0) != (xb < f.river_x0) || (xa > f.river_x1) != (xb > f.river_x1);
            if (crosses) {
                if (piece.size() >= 2) f.ring_roads.push_back(b.road("primary", 10.0, piece, false, "Ringweg"));
                const std::uint32_t br = b.road("primary", 10.0, {piece.back(), nk}, true, "Ringweg brug");
                f.bridge_roads.push_back(br);
                f.ring_roads.push_back(br);
                piece = {nk};
            } else {
                piece.push_back(nk);
            }
        }
        if (piece.size() >= 2) f.ring_roads.push_back(b.road("primary", 10.0, piece, false, "Ringweg"));
    }
    // Main streets run on to the ring.
    auto nearest_ring = [&](double x, double z) {
        std::uint32_t best = ring[0];
        double bd = INFINITY;
        for (std::uint32_t r : ring) {
            const auto p = b.pos(r);
            const double d = std::hypot(p[0] - x, p[1] - z);
            if (d < bd && !in_river(p[0], 0.0) && ((p[0] < f.river_x0) == (x < f.river_x0))) {
                bd = d;
                best = r;
            }
        }
        return best;
    };
    for (int k = 0; k < n; k += 4) {
        for (auto [i, j] : {std::pair{0, k}, std::pair{n - 1, k}, std::pair{k, 0}, std::pair{k, n - 1}}) {
            if (!grid[i][j]) continue;
            const auto p = b.pos(*grid[i][j]);
            b.road("secondary", 9.0, {*grid[i][j], nearest_ring(p[0], p[1])}, false, "Invalsweg");
        }
    }

    // ---- a roundabout on its own loop west of the centre, tied to the grid ----
    {
        const int i0 = std::max(1, n / 4), j0 = n / 2;
        const int ii = grid[i0][j0] ? i0 : 0;
        if (grid[ii][j0]) {
            const auto c = b.pos(*grid[ii][j0]);
            f.roundabout_x = c[0] + kSpacing / 2.0;
            f.roundabout_z = c[1] + kSpacing / 2.0;
            f.roundabout_radius = 14.0;
            std::vector<std::uint32_t> loop;
            for (int k = 0; k < 8; ++k) {
                const double a = 2.0 * std::numbers::pi * k / 8.0;
                loop.push_back(b.node(f.roundabout_x + 14.0 * std::cos(a), f.roundabout_z + 14.0 * std::sin(a)));
            }
            loop.push_back(loop.front());
            f.roundabout_road = b.road("tertiary", 7.0, loop, false, "Rotonde");
            b.road("tertiary", 7.0, {*grid[ii][j0], loop[5]}, false, "Rotonde");
        }
    }
    {
        // The ring as two half arcs whose ends meet.
        json halves = json::array();
        for (int h = 0; h < 2; ++h) {
            json p = json::array();
            for (int k = 0; k <= 8; ++k) {
                const double a = std::numbers::pi * (h + k / 8.0);
                p.push_back(f.roundabout_x + f.roundabout_radius * std::cos(a));
                p.push_back(f.roundabout_z + f.roundabout_radius * std::sin(a));
            }
            halves.push_back({{"p", p}});
        }
        doc["roadinfo"] = {{"roundabouts", halves}};
    }

    // ---- harbour: a basin east of the river with a slipway and a footpath from the quay ----
    const double hz0 = -half * 0.30, hz1 = hz0 + 60.0;
    const double hx0 = f.river_x1, hx1 = f.river_x1 + 50.0;
    {
        const double qx = hx1 + 6.0, qz = (hz0 + hz1) / 2.0;
        std::optional<std::uint32_t> street;
        double bd = INFINITY;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (grid[i][j]) {
                    const auto p = b.pos(*grid[i][j]);
                    const double d = std::hypot(p[0] - qx, p[1] - qz);
                    if (p[0] > hx1 && d < bd) {
                        bd = d;
                        street = *grid[i][j];
                    }
                }
        const std::uint32_t quay = b.node(qx, qz);
        f.harbour_path_road = b.road("path", 3.0, street ? std::vector{quay, *street} : std::vector{quay, b.node(qx + 30, qz)},
                                     false, "Havenpad");
        f.harbour_access_x = qx;
        f.harbour_access_z = qz;
        doc["waterExits"] = json::array(
            {{{"x", hx1 - 2.0}, {"z", qz}, {"road_x", qx}, {"road_z", qz}, {"kind", "harbour-access"}},
             {{"x", hx1 - 2.0}, {"z", hz0 + 8.0}, {"road_x", hx1 + 12.0}, {"road_z", hz0 + 8.0}, {"kind", "slipway"}}});
        doc["harbours"] = json::array({{{"name", "Velmar haven"}, {"kind", "marina"}, {"p", {(hx0 + hx1) / 2, qz}}}});
    }

    // ---- areas ----
    json areas = json::array();
    areas.push_back({{"k", "water"}, {"name", "De Vaart"}, {"p", rect(f.river_x0, -half, f.river_x1, f.sea_z)}});
    areas.push_back({{"k", "water"}, {"name", "Haven"}, {"p", rect(hx0, hz0, hx1, hz1)}});
    areas.push_back({{"k", "water"}, {"name", "Zee"}, {"p", rect(-half, f.sea_z, half, half)}});
    areas.push_back({{"k", "sand"}, {"name", "Strand"}, {"p", rect(-half, f.beach_z + 25.0, half, f.sea_z)}});
    areas.push_back({{"k", "grass"}, {"name", "Duinen"}, {"p", rect(-half, f.beach_z, half, f.beach_z + 25.0)}});
    areas.push_back({{"k", "dirt"}, {"p", rect(-half * 0.95, -half * 0.95, -half * 0.80, -half * 0.80)}});
    {
        json farm = rect(half * 0.80, -half * 0.95, half * 0.95, -half * 0.80);
        json hole = rect(half * 0.86, -half * 0.89, half * 0.89, -half * 0.86);
        areas.push_back({{"k", "farm"}, {"p", farm}, {"h", json::array({hole})}});
    }
    areas.push_back({{"k", "forest"}, {"p", rect(-half * 0.95, half * 0.55, -half * 0.75, half * 0.75)}});
    doc["areas"] = areas;
    // Land is everything north of the sea; the river and the basin are water areas on it.
    doc["land"] = json::array({rect(-half, -half, half, f.sea_z)});

    // ---- buildings: one block per grid cell that is not water ----
    json buildings = json::array();
    std::uint32_t building_id = 1;
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            if (!grid[i][j] || !grid[i + 1][j]) continue;
            const double x0 = g0 + i * kSpacing + 18.0, z0 = g0 + j * kSpacing + 18.0;
            const double x1 = x0 + kSpacing - 36.0, z1 = z0 + kSpacing - 36.0;
            if (std::hypot((x0 + x1) / 2 - f.roundabout_x, (z0 + z1) / 2 - f.roundabout_z) < 40.0) continue;
            const std::vector<float> p{float(x0), float(z0), float(x1), float(z0), float(x1), float(z1), float(x0),
                                       float(z1)};
            buildings.push_back({{"p", p}, {"id", building_id++}, {"h", std::round(uniform(6.0, 18.0))},
                                 {"cx", (x0 + x1) / 2}, {"cz", (z0 + z1) / 2}});
        }
    doc["buildings"] = buildings;

    // ---- speed humps on a few residential streets, at segment midpoints ----
    json humps = json::array();
    for (int j = 1; j < n && humps.size() < 6; j += 3)
        for (int i = 0; i + 1 < n; i += 2) {
            if (!grid[i][j] || !grid[i + 1][j] || j % 4 == 0) continue;
            const auto a = b.pos(*grid[i][j]), c = b.pos(*grid[i + 1][j]);
            const double len = std::hypot(c[0] - a[0], c[1] - a[1]);
            humps.push_back({{"x", (a[0] + c[0]) / 2}, {"z", (a[1] + c[1]) / 2}, {"y", 0.0},
                             {"dx", (c[0] - a[0]) / len}, {"dz", (c[1] - a[1]) / len}, {"hw", 3.0}, {"l", 4.0},
                             {"h", 0.08}, {"k", 1}, {"v", 30.0}});
            break;
        }
    doc["humps"] = humps;

    // ---- places, points of interest, shops ----
    json places = json::array({{{"name", "Velmar"}, {"kind", "town"}, {"p", {0.0, 0.0}}}});
    if (half > 950.0) places.push_back({{"name", "Oosterbuurt"}, {"kind", "village"}, {"p", {half * 0.85, -half * 0.6}}});
    doc["places"] = places;
    doc["pois"] = json::array({{{"name", "Stadhuis"}, {"type", "townhall"}, {"p", {0.0, 0.0}}},
                               {{"name", "Havenkantoor"}, {"type", "office"}, {"p", {hx1 + 10, hz1}}}});
    doc["shops"] = json::array({{{"type", "bakery"}, {"p", {kSpacing / 2, kSpacing / 2}}}});

    // ---- measured deck surface of the first town bridge, sampled as the bridge build samples ----
    {
        const auto& r = b.roads[f.measured_bridge_road];
        const std::uint32_t na = r["n"][0].get<std::uint32_t>(), nb = r["n"][1].get<std::uint32_t>();
        const auto a = b.pos(na), c = b.pos(nb);
        const double len = std::hypot(c[0] - a[0], c[1] - a[1]);
        const auto k = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(len * 0.5)));
        json xs = json::array(), zs = json::array(), hs = json::array(), bottoms = json::array();
        for (std::uint32_t i = 0; i <= k; ++i) {
            const double t = static_cast<double>(i) / k;
            xs.push_back(i == 0 ? a[0] : a[0] + (c[0] - a[0]) * t);
            zs.push_back(i == 0 ? a[1] : a[1] + (c[1] - a[1]) * t);
            const double arch = 1.5 + 3.0 * std::sin(std::numbers::pi * t);
            hs.push_back(static_cast<float>(arch));
            bottoms.push_back(static_cast<float>(arch - 1.2));
        }
        doc["bridgeSurfaces"] = json::array({{{"measured", true},
                                              {"ids", {na, nb}},
                                              {"node_k", {0, k}},
                                              {"x", xs},
                                              {"z", zs},
                                              {"h", hs},
                                              {"bottom", bottoms},
                                              {"max_clear", 3.3},
                                              {"ends", {{1.5, 0.0}, {1.5, 0.0}}}}});
    }

    doc["nodes"] = b.nodes;
    doc["roads"] = b.roads;
    for (const auto& r : b.roads) {
        const std::string c = r["c"];
        if (c != "path" && c != "cycleway" && c != "footway") ++f.car_roads;
    }
    out.map_json = doc.dump();

    // ---- terrain: gentle swells, low by the water, the river and basin dug out ----
    HeightHeader h;
    const double margin = 2 * kHeightCell;
    const auto cells = static_cast<std::uint16_t>(std::ceil((side + 2 * margin) / kHeightCell)) + 1;
    h.cols = h.rows = cells;
    h.cell = static_cast<float>(kHeightCell);
    h.x0 = h.z0 = static_cast<float>(-half - margin);
    const double phase_a = uniform(0, 6.28), phase_b = uniform(0, 6.28);
    std::vector<float> heights(std::size_t{h.cols} * h.rows);
    for (std::uint32_t j = 0; j < h.rows; ++j)
        for (std::uint32_t i = 0; i < h.cols; ++i) {
            const double x = h.x0 + i * kHeightCell, z = h.z0 + j * kHeightCell;
            double y = 2.0 + 1.5 * std::sin(x / 230.0 + phase_a) * std::cos(z / 310.0 + phase_b);
            if (z > f.beach_z) y = std::max(0.2, y * (f.sea_z - z) / (f.sea_z - f.beach_z));
            if (z > f.sea_z || (x > f.river_x0 && x < f.river_x1) || (x >= hx0 && x <= hx1 && z >= hz0 && z <= hz1))
                y = -2.5;
            heights[std::size_t{j} * h.cols + i] = static_cast<float>(y);
        }
    out.heights = write_thgf(h, heights);
    return out;
}

}  // namespace dv::testkit
