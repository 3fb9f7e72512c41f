// The world build, routing and the per-frame queries on generated maps of 1, 4 and 16 km², so
// that growth with the map shows. The routing reference is Boost.Graph's Dijkstra on the same graph.
#include "dv-core/prof.hpp"
#include "dv-core/slice.hpp"
#include "dv-data/heights.hpp"
#include "dv-data/typed_map.hpp"
#include "dv-world/world_build.hpp"
#include "testkit/map_generator.hpp"

#include <benchmark/benchmark.h>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/dijkstra_shortest_paths.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace dv;

struct Input {
    std::shared_ptr<const data::MapData> map;
    world::HeightGrid heights;
};

const Input& input(double km2) {
    static std::map<double, Input> cache;
    auto it = cache.find(km2);
    if (it != cache.end()) return it->second;
    const auto g = testkit::generate_map({7, km2});
    Input in;
    in.map = std::make_shared<const data::MapData>(*data::read_map_data_text(g.map_json));
    in.heights = *world::HeightGrid::from_tile(*data::decode_height_file(g.heights));
    return cache.emplace(km2, std::move(in)).first->second;
}

const world::World& built(double km2) {
    static std::map<double, world::World> cache;
    auto it = cache.find(km2);
    if (it != cache.end()) return it->second;
    const Input& in = input(km2);
    world::World w = world::build_world_blocking(in.map, in.heights, std::nullopt);
    // Every building block becomes four walls, as streamed chunks would add them.
    std::uint32_t id = 1;
    for (const auto& b : in.map->buildings) {
        const auto& p = b.p;
        for (std::size_t i = 0; i + 1 < p.size(); i += 2) {
            const std::size_t j = (i + 2) % p.size();
            w.obstacles.insert_wall(p[i], p[i + 1], p[j], p[j + 1], 8.0f, id++);
        }
    }
    return cache.emplace(km2, std::move(w)).first->second;
}

double area_of(const benchmark::State& state) { return static_cast<double>(state.range(0)); }

void BM_BuildWorldBlocking(benchmark::State& state) {
    const Input& in = input(area_of(state));
    for (auto _ : state) benchmark::DoNotOptimize(world::build_world_blocking(in.map, in.heights, std::nullopt));
    state.counters["nodes"] = static_cast<double>(in.map->nodes.size() / 2);
}
BENCHMARK(BM_BuildWorldBlocking)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

double steady_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// "file:line" without the folders.
std::string short_site(const std::optional<core::SiteLabel>& site) {
    const std::string text = core::site_text(site);
    const auto slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Sliced at 2 ms per step: the total and the longest step, which must stay near the slice. The
// label names the checkpoints around the longest step of the median run, to find a step that
// overruns; a median overrun past 0.5 ms is reported as an error.
void BM_BuildWorldSliced(benchmark::State& state) {
    constexpr double kSlice = 2.0;
    const Input& in = input(area_of(state));
    core::prof_install_clock(&steady_ms);  // the budget's deadline reads the profiler clock
    double steps = 0.0;
    std::vector<std::pair<double, std::string>> longest;
    for (auto _ : state) {
        auto budget = core::make_budget();
        auto job = core::SliceJob<world::World>::inline_job(
            world::build_world(in.heights, in.map, *budget, std::nullopt), budget);
        std::optional<world::World> w;
        std::pair<double, std::string> worst{0.0, ""};
        for (;;) {
            const auto from = job.inline_state()->site;
            const double t0 = steady_ms();
            w = job.step(kSlice);
            const double d = steady_ms() - t0;
            if (d > worst.first)
                worst = {d, short_site(from) + " -> " + (w ? std::string("end") : short_site(job.inline_state()->site))};
            if (w) break;
        }
        longest.push_back(std::move(worst));
        steps = job.steps();
        benchmark::DoNotOptimize(w);
    }
    core::prof_install_clock(nullptr);
    // The median run's longest step: single outliers are the loaded machine preempting the thread.
    std::sort(longest.begin(), longest.end());
    const auto& median = longest[longest.size() / 2];
    state.counters["longest_step_ms"] = median.first;
    state.counters["overrun_ms"] = std::max(0.0, median.first - kSlice);
    state.counters["worst_step_ms"] = longest.back().first;
    state.counters["steps"] = steps;
    state.SetLabel(median.second);
    if (median.first > kSlice + 0.5) {
        static std::string message;  // outlives the call whether or not the library copies it
        message = "a sliced step overran its 2 ms slice by more than 0.5 ms: " + std::to_string(median.first) +
                  " ms, " + median.second;
        state.SkipWithError(message.c_str());
    }
}
BENCHMARK(BM_BuildWorldSliced)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Node pairs 2 to 5 km apart in a straight line.
std::vector<std::pair<std::uint32_t, std::uint32_t>> route_pairs(const world::World& w) {
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<std::size_t> pick(0, w.graph.graph_nodes.size() - 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (int tries = 0; pairs.size() < 64 && tries < 100000; ++tries) {
        const auto a = w.graph.graph_nodes[pick(rng)], b = w.graph.graph_nodes[pick(rng)];
        const auto pa = w.graph.position(a), pb = w.graph.position(b);
        const double d = std::hypot(pa[0] - pb[0], pa[1] - pb[1]);
        if (d >= 2000.0 && d <= 5000.0) pairs.emplace_back(a, b);
    }
    return pairs;
}

void BM_ShortestPath(benchmark::State& state) {
    const world::World& w = built(16);
    const auto pairs = route_pairs(w);
    std::vector<std::uint32_t> path;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [a, b] = pairs[i++ % pairs.size()];
        std::uint64_t budget = ~0ull;
        benchmark::DoNotOptimize(w.graph.shortest_path(w, a, b, budget, 0.0, path));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShortestPath)->Unit(benchmark::kMicrosecond);

void BM_ShortestPathCleared1p2(benchmark::State& state) {
    const world::World& w = built(16);
    const auto pairs = route_pairs(w);
    std::vector<std::uint32_t> path;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [a, b] = pairs[i++ % pairs.size()];
        std::uint64_t budget = ~0ull;
        benchmark::DoNotOptimize(w.graph.shortest_path(w, a, b, budget, 1.2, path));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShortestPathCleared1p2)->Unit(benchmark::kMicrosecond);

void BM_BoostDijkstraReference(benchmark::State& state) {
    const world::World& w = built(16);
    const auto pairs = route_pairs(w);
    using BGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, double>>;
    const auto n = static_cast<std::size_t>(w.graph.node_count());
    BGraph bg(n);
    for (const auto& e : w.graph.adjacency)
        for (const auto& nb : e.neighbours) boost::add_edge(e.node, nb.to, nb.cost, bg);
    std::vector<double> dist(n);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [a, b] = pairs[i++ % pairs.size()];
        boost::dijkstra_shortest_paths(
            bg, a, boost::distance_map(boost::make_iterator_property_map(dist.begin(), get(boost::vertex_index, bg))));
        benchmark::DoNotOptimize(dist[b]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoostDijkstraReference)->Unit(benchmark::kMicrosecond);

void BM_RouteWithTurns(benchmark::State& state) {
    const world::World& w = built(16);
    const auto pairs = route_pairs(w);
    std::vector<std::uint32_t> path;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto [a, b] = pairs[i++ % pairs.size()];
        std::uint64_t budget = ~0ull;
        benchmark::DoNotOptimize(w.graph.route_with_turns(w, a, b, a, budget, path));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouteWithTurns)->Unit(benchmark::kMicrosecond);

std::vector<std::array<double, 2>> query_points(const world::World& w, std::size_t count) {
    std::mt19937_64 rng(9);
    const double h = w.bounds[2] * 0.7;
    std::uniform_real_distribution<double> u(-h, h);
    std::vector<std::array<double, 2>> pts(count);
    for (auto& p : pts) p = {u(rng), u(rng)};
    return pts;
}

void BM_NearestEdge(benchmark::State& state) {
    const world::World& w = built(area_of(state));
    const auto pts = query_points(w, 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = pts[i++ & 4095];
        benchmark::DoNotOptimize(w.graph.nearest_edge(w, p[0], p[1], std::nullopt));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestEdge)->Arg(1)->Arg(16);

void BM_NearestRoad(benchmark::State& state) {
    const world::World& w = built(area_of(state));
    const auto pts = query_points(w, 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = pts[i++ & 4095];
        benchmark::DoNotOptimize(w.nearest_road(p[0], p[1], 24.0, std::nullopt));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NearestRoad)->Arg(1)->Arg(16);

// The police warm-up from a cold cache: six new passability tests around a point, which the frame
// grants 0.75 ms for.
void BM_ScanEdgesNearCold(benchmark::State& state) {
    const world::World& w = built(area_of(state));
    const auto pts = query_points(w, 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        w.graph.clear_edge_cache();
        const auto& p = pts[i++ & 4095];
        benchmark::DoNotOptimize(w.graph.scan_edges_near(w, p[0], p[1], 320.0, 6));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScanEdgesNearCold)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

// The background upkeep's candidate search: four unexamined edges within 48 m, every tile ready.
void BM_UncheckedEdgesNear(benchmark::State& state) {
    const world::World& w = built(area_of(state));
    const auto pts = query_points(w, 4096);
    const world::TilePending ready = [](std::int32_t, std::int32_t) { return false; };
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = pts[i++ & 4095];
        benchmark::DoNotOptimize(w.graph.unchecked_edges_near(p[0], p[1], 48.0, 4, ready));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UncheckedEdgesNear)->Arg(1)->Arg(16);

void BM_PushOutCircle(benchmark::State& state) {
    const world::World& w = built(16);
    const auto pts = query_points(w, 4096);
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = pts[i++ & 4095];
        benchmark::DoNotOptimize(w.obstacles.push_out_circle(p[0], p[1], 2.0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushOutCircle);

}  // namespace

namespace {

// A 240 m atlas cell at 1.5 m spacing over the generated river and harbour.
void BM_BuildShoreField240(benchmark::State& state) {
    const auto g = testkit::generate_map({7, 16});
    const auto map = *data::read_map_data_text(g.map_json);
    const auto source = world::WaterSource::from_world(map);
    const double cx = (g.facts.river_x0 + g.facts.river_x1) / 2.0;
    for (auto _ : state) benchmark::DoNotOptimize(world::build_shore_field_around(source, cx, 0.0, 120.0, 1.5));
}
BENCHMARK(BM_BuildShoreField240)->Unit(benchmark::kMillisecond);

void BM_WaterAtlasShoreDistance(benchmark::State& state) {
    const auto g = testkit::generate_map({7, 16});
    const auto map = *data::read_map_data_text(g.map_json);
    auto source = std::make_shared<const world::WaterSource>(world::WaterSource::from_world(map));
    auto water = std::make_shared<const world::WaterMap>(world::build_water_network(*source));
    world::WaterAtlas atlas(source, water, false);
    const double cx = (g.facts.river_x0 + g.facts.river_x1) / 2.0;
    atlas.update_focus(cx, 0.0, 0.0, 1.0);
    while (atlas.build_pending(4) > 0) {
    }
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> u(-150.0, 150.0);
    std::vector<std::array<double, 2>> pts(4096);
    for (auto& p : pts) p = {cx + u(rng), u(rng)};
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& p = pts[i++ & 4095];
        benchmark::DoNotOptimize(atlas.shore_distance(p[0], p[1]));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["misses"] = static_cast<double>(atlas.misses());
}
BENCHMARK(BM_WaterAtlasShoreDistance);

}  // namespace
