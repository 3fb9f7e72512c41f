#pragma once
// Worlds for tests: a hand-made map from a few roads, or a generated play area read back through
// the real decoders.
#include "dv-data/heights.hpp"
#include "dv-data/typed_map.hpp"
#include "dv-world/world_build.hpp"
#include "testkit/map_generator.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace dv::world::test {

struct RoadSpec {
    std::string c;
    std::vector<std::uint32_t> n;
    double w = 6.0;
    bool bridge = false;
};

inline std::shared_ptr<data::MapData> small_map(std::vector<double> nodes, const std::vector<RoadSpec>& roads) {
    auto map = std::make_shared<data::MapData>();
    map->bounds = {-1000, -1000, 1000, 1000};
    map->nodes = std::move(nodes);
    for (const auto& r : roads) {
        data::Road road;
        road.c = r.c;
        road.n = r.n;
        road.w = r.w;
        road.b = r.bridge;
        map->roads.push_back(std::move(road));
    }
    return map;
}

inline World small_world(std::vector<double> nodes, const std::vector<RoadSpec>& roads) {
    return build_world_blocking(small_map(std::move(nodes), roads), HeightGrid::absent(), std::nullopt);
}

struct Generated {
    testkit::GeneratedMap raw;
    std::shared_ptr<const data::MapData> map;
    HeightGrid heights;
};

inline Generated generated(double area_km2, std::uint64_t seed = 7) {
    Generated g;
    g.raw = testkit::generate_map({seed, area_km2});
    auto map = data::read_map_data_text(g.raw.map_json);
    EXPECT_TRUE(map.has_value()) << (map ? "" : map.error());
    g.map = std::make_shared<const data::MapData>(std::move(*map));
    auto file = data::decode_height_file(g.raw.heights);
    EXPECT_TRUE(file.has_value());
    auto grid = HeightGrid::from_tile(std::move(*file));
    EXPECT_TRUE(grid.has_value());
    g.heights = std::move(*grid);
    return g;
}

}  // namespace dv::world::test
