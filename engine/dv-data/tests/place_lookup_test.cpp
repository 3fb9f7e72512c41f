#include "dv-data/place_lookup.hpp"

#include "dv-data/typed_json.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace dv::data {
namespace {

PlaceEntry place(std::string name, std::string municipality, double reach, double population, double x, double z) {
    return {std::move(name), std::move(municipality), reach, population, x, z};
}

TEST(PlaceLookup, ReadsPlaceEntries) {
    struct Case {
        const char* json;
        bool kept;
        double reach;
    };
    const Case cases[] = {
        {R"({"n":"A","k":"c","x":1,"z":2})", true, 7000},
        {R"({"n":"A","k":"t","x":1.5,"z":-2})", true, 4000},
        {R"({"n":"A","k":"v","x":1,"z":2})", true, 2500},
        {R"({"n":"A","k":"city","x":1,"z":2})", true, 2500},
        {R"({"n":"A","k":"","x":1,"z":2})", true, 2500},
        {R"({"k":"c","x":1,"z":2})", false, 0},
        {R"({"n":"A","k":3,"x":1,"z":2})", false, 0},
        {R"({"n":"A","x":1,"z":2})", false, 0},
        {R"({"n":"A","k":"c","x":"1","z":2})", false, 0},
        {R"({"n":"A","k":"c","x":1})", false, 0},
        {R"(["A","c",1,2])", false, 0},
    };
    for (const auto& c : cases) {
        const auto e = read_place_entry(*parse_json_value(c.json));
        ASSERT_EQ(e.has_value(), c.kept) << c.json;
        if (e) {
            EXPECT_EQ(e->reach, c.reach) << c.json;
        }
    }
    const auto full = read_place_entry(*parse_json_value(R"({"n":"Goes","k":"t","pop":38679,"g":"Goes","x":-99800,"z":72000})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->population, 38679.0);
    EXPECT_EQ(full->municipality, "Goes");
    const auto bare = read_place_entry(*parse_json_value(R"({"n":"X","k":"v","pop":"many","g":5,"x":0,"z":0})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->population, 0.0);
    EXPECT_EQ(bare->municipality, "");
}

TEST(PlaceLookup, PopulationWithinReach) {
    const std::vector<PlaceEntry> city{place("City", "", 7000, 100000, 0, 0)};
    EXPECT_EQ(place_population_in(city, 6999, 0), 100000.0);
    EXPECT_EQ(place_population_in(city, 7000, 0), 100000.0);
    EXPECT_FALSE(place_population_in(city, 7001, 0));
    EXPECT_FALSE(place_population_in({}, 0, 0));

    // Both reaches hold the point: the smaller relative distance wins (0.4 against 0.5).
    const std::vector<PlaceEntry> two{place("City", "", 7000, 100000, 0, 0), place("Dorp", "", 2500, 900, 4500, 0)};
    EXPECT_EQ(place_population_in(two, 3500, 0), 900.0);
    // Equal ratios: the earlier place.
    const std::vector<PlaceEntry> tie{place("A", "", 2500, 1, -1000, 0), place("B", "", 2500, 2, 1000, 0)};
    EXPECT_EQ(place_population_in(tie, 0, 0), 1.0);
}

TEST(PlaceLookup, NameInsideReachElseNearestMunicipality) {
    const std::vector<PlaceEntry> places{place("Veere", "Veere", 2500, 1500, 0, 0),
                                         place("Middelburg", "Middelburg", 4000, 48544, 10000, 0),
                                         place("Nergens", "", 2500, 10, 0, 30000)};
    EXPECT_EQ(nearest_named_place_in(places, 1000, 0), "Veere");
    EXPECT_EQ(nearest_named_place_in(places, 8000, 0), "Middelburg");
    // Outside every reach: the nearest place by plain distance gives its municipality.
    EXPECT_EQ(nearest_named_place_in(places, 4000, 2000), "Veere");
    EXPECT_EQ(nearest_named_place_in(places, 0, 26000), "Nergens");  // no municipality: its name
    EXPECT_FALSE(nearest_named_place_in({}, 0, 0));
    // Nearest by ratio and nearest by distance differ: by ratio the city, which is farther away.
    const std::vector<PlaceEntry> far{place("Dorp", "Gemeente", 2500, 10, 0, 0), place("Stad", "Stad", 7000, 1e5, 9000, 0)};
    EXPECT_EQ(nearest_named_place_in(far, 3000, 0), "Stad");      // Dorp q 1.2, Stad q 0.86
    EXPECT_EQ(nearest_named_place_in(far, -3000, 0), "Gemeente");  // Dorp q 1.2, Stad q 1.71: nearest
}

TEST(PlaceLookup, NationalListBuiltOnceFromTheCompiledDocument) {
    const auto& list = national_places();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().name, "Amsterdam");
    EXPECT_EQ(list.front().x, -33692.0);
    EXPECT_EQ(read_place_list(national_places_document()).size(), list.size());

    const std::vector<PlaceEntry>* seen[4] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&seen, i] { seen[i] = &national_places(); });
    for (auto& t : threads) t.join();
    for (const auto* s : seen) EXPECT_EQ(s, &list);

    EXPECT_EQ(place_population_at(-33692, -24360), 881933.0);
    EXPECT_EQ(nearest_named_place(-99800, 72500), "Goes");
    EXPECT_TRUE(read_place_list("{").empty());
    EXPECT_TRUE(read_place_list(R"({"places":{}})").empty());
}

}  // namespace
}  // namespace dv::data
