#include "dv-session/chunk_plan.hpp"

#include "dv-core/json_write.hpp"
#include "dv-core/memtrack.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace dv::session {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ChunkFacts {
    std::optional<std::string> info_file;
    std::optional<std::string> index_file;
    bool aerial = false;
    std::optional<std::uint32_t> province;
    bool buildings = false;
    std::uint64_t cost = 0;
};

// A game and renderer that answer from tables and remember what the plan asked of them.
struct FakeSources final : ChunkPlanSources {
    std::vector<std::string> required_now;
    std::optional<ChunkFocus> game_focus;
    std::uint32_t missing_tiles = 0;
    std::optional<std::uint8_t> wish_mode;
    double ring = 500.0;
    std::uint32_t pending = 0;
    std::uint64_t staging = 0;
    std::map<std::string, ChunkFacts, std::less<>> chunks;
    std::vector<ChunkPlanWish> wishes;
    std::uint64_t gauge_used = 0;
    std::uint64_t gauge_limit = 0;

    // What the plan asked.
    std::vector<std::string> wanted;
    std::optional<std::pair<ChunkFocus, double>> evicted;
    std::vector<std::string> wish_required;
    ChunkPlanFilter wish_filter;
    ChunkFocus wish_focus;
    std::uint32_t wish_max = 0;
    double wish_range = -1.0;
    std::optional<double> pruned_at;

    std::vector<std::string> plan_chunk_requests() override { return std::exchange(required_now, {}); }
    std::optional<ChunkFocus> focus_position() override { return game_focus; }
    std::uint32_t missing_ground_tiles() override { return missing_tiles; }
    std::optional<std::uint8_t> national_wish_mode() override { return wish_mode; }
    double ring_radius() override { return ring; }
    void evict_beyond(ChunkFocus f, double r) override { evicted = {f, r}; }
    std::uint32_t stream_pending() override { return pending; }
    std::uint64_t staging_bytes() override { return staging; }
    std::uint64_t chunk_cost_bytes(std::string_view n) override { return facts(n).cost; }
    void want_chunk(std::string_view n) override { wanted.emplace_back(n); }
    std::optional<std::string> chunk_info_file(std::string_view n) override { return facts(n).info_file; }
    std::optional<std::string> chunk_index_file(std::string_view n) override { return facts(n).index_file; }
    bool chunk_has_aerial(std::string_view n) override { return facts(n).aerial; }
    std::optional<std::uint32_t> chunk_province(std::string_view n) override { return facts(n).province; }
    bool chunk_has_buildings(std::string_view n) override { return facts(n).buildings; }
    std::vector<ChunkPlanWish> chunk_wish_list(std::span<const std::string> required, const ChunkPlanFilter& filter,
                                               ChunkFocus focus, std::uint32_t max, double range) override {
        wish_required.assign(required.begin(), required.end());
        wish_filter = filter;
        wish_focus = focus;
        wish_max = max;
        wish_range = range;
        return wishes;
    }
    std::vector<ChunkPlanWish> prune_far_wishes(std::vector<ChunkPlanWish> list, ChunkFocus, double limit) override {
        pruned_at = limit;
        std::erase_if(list, [](const ChunkPlanWish& w) { return w.name == "far-away"; });
        return list;
    }
    void update_memory_gauges() override {
        core::mem_budget_set_limit(gauge_limit);
        core::mem_budget_set_used(core::BudgetSlot::Slot0, gauge_used);
    }

    ChunkFacts facts(std::string_view n) const {
        const auto it = chunks.find(n);
        return it == chunks.end() ? ChunkFacts{} : it->second;
    }
};

// The budget is process-wide: leave it as the next test expects it.
struct BudgetReset {
    ~BudgetReset() {
        core::mem_budget_set_limit(0);
        core::mem_budget_set_used(core::BudgetSlot::Slot0, 0);
    }
};

std::vector<std::string> keys_of(const std::string& plan) {
    std::vector<std::string> keys;
    for (const auto& el : core::Json::parse(plan)) keys.push_back(el["key"].get<std::string>());
    return keys;
}

TEST(ChunkPlan, RangesAndFocus) {
    struct Case {
        const char* what;
        bool ring_ready;
        std::uint32_t missing;
        bool evicting;
        double range, required_radius;
    };
    const Case cases[] = {
        {"ring not ready", false, 0, false, 560.0, 560.0},
        {"ring ready", true, 0, false, kInf, kInf},
        {"tiles missing at the focus", false, 3, false, 560.0, kInf},
        {"evicting plans within the ring", false, 0, true, 500.0, 560.0},
        {"evicting, ring ready", true, 0, true, 500.0, kInf},
    };
    for (const Case& c : cases) {
        FakeSources src;
        src.missing_tiles = c.missing;
        ChunkPlanState state;
        state.ring_ready = c.ring_ready;
        EXPECT_EQ(c.evicting ? plan_chunks_evicting(src, state, 4) : plan_chunks(src, state, 4), "[]") << c.what;
        EXPECT_EQ(src.wish_range, c.range) << c.what;
        EXPECT_EQ(src.wish_filter.radius, c.required_radius) << c.what;
        EXPECT_EQ(src.wish_max, 4u) << c.what;
        EXPECT_EQ(src.evicted.has_value(), c.evicting) << c.what;
        if (c.evicting) {
            EXPECT_EQ(src.evicted->second, 500.0) << c.what;
        }
    }

    // Without a game focus the camera point is the view's eye plus the world origin.
    FakeSources src;
    ChunkPlanState state;
    state.eye = {10.0, -20.0};
    state.origin = {1000.0, 2000.0};
    plan_chunks_evicting(src, state, 1);
    EXPECT_EQ(src.wish_focus.x, 1010.0);
    EXPECT_EQ(src.wish_focus.z, 1980.0);
    EXPECT_EQ(src.evicted->first.x, 1010.0);
    src.game_focus = ChunkFocus{5.0, 6.0};
    plan_chunks(src, state, 1);
    EXPECT_EQ(src.wish_focus.x, 5.0);
    EXPECT_EQ(src.wish_filter.focus.z, 6.0);
    EXPECT_EQ(src.wish_filter.requested, &state.assets_wanted);
}

TEST(ChunkPlan, RequiredNamesMergeInFirstRequiredOrder) {
    FakeSources src;
    ChunkPlanState state;
    state.assets_wanted_order = {"b"};
    src.required_now = {"a", "b", "c", "a"};
    plan_chunks(src, state, 8);
    EXPECT_EQ(state.assets_wanted_order, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(src.wish_required, state.assets_wanted_order);
}

TEST(ChunkPlan, MarksWhatItPlansAsRequested) {
    FakeSources src;
    src.wishes = {{"near", true, false}, {"both", true, true}, {"game", false, true}};
    ChunkPlanState state;
    EXPECT_EQ(keys_of(plan_chunks(src, state, 8)), (std::vector<std::string>{"near", "both", "game"}));
    EXPECT_EQ(src.wanted, (std::vector<std::string>{"near", "both"}));
    EXPECT_EQ(state.assets_wanted, (std::set<std::string>{"both", "game"}));
}

TEST(ChunkPlan, JobElements) {
    struct Case {
        const char* what;
        const char* key;
        bool near, required;
        ChunkFacts facts;
        bool packs;
        const char* json;
    };
    const ChunkFacts town{"c/12_4.dvb", "i/12_4.dvb", true, 7u, true, 0};
    const std::vector<Case> cases = {
        {"near chunk with buildings", "12_4", true, true, town, true,
         R"({"aerial":true,"facade":"F/12_4.bin.gz","file":"c/12_4.dvb","game":true,"key":"12_4","prov":7,"render":true,"roof":"R/12_4.bin.gz","trees":"T/12_4.bin.gz"})"},
        {"game part only: index file, no roof or facade", "12_4", false, true, town, true,
         R"({"aerial":true,"facade":null,"file":"i/12_4.dvb","game":true,"key":"12_4","prov":7,"render":false,"roof":null,"trees":"T/12_4.bin.gz"})"},
        {"far chunk: no facade, prefix dropped from roof and trees", "far/3_9", true, false, town, true,
         R"({"aerial":true,"facade":null,"file":"c/12_4.dvb","game":false,"key":"far/3_9","prov":7,"render":true,"roof":"R/3_9.bin.gz","trees":"T/3_9.bin.gz"})"},
        {"no buildings", "12_4", true, false, {"c/12_4.dvb", {}, false, 2u, false, 0}, true,
         R"({"aerial":false,"facade":null,"file":"c/12_4.dvb","game":false,"key":"12_4","prov":2,"render":true,"roof":null,"trees":"T/12_4.bin.gz"})"},
        {"unknown chunk, no packs", "9_9", true, false, {}, false,
         R"({"aerial":false,"facade":null,"file":null,"game":false,"key":"9_9","prov":null,"render":true,"roof":null,"trees":null})"},
    };
    for (const Case& c : cases) {
        FakeSources src;
        src.wishes = {{c.key, c.near, c.required}};
        src.chunks[c.key] = c.facts;
        ChunkPlanState state;
        if (c.packs) {
            state.roof_pack = "R/";
            state.tree_pack = "T/";
            state.facade_pack = "F/";
        }
        EXPECT_EQ(plan_chunks(src, state, 1), std::string("[") + c.json + "]") << c.what;
    }
}

TEST(ChunkPlan, PackPaths) {
    EXPECT_EQ(roof_pack_url("https://x/roofs/", "far/12_4"), "https://x/roofs/12_4.bin.gz");
    EXPECT_EQ(tree_pack_url("t/", "12_4"), "t/12_4.bin.gz");
    EXPECT_EQ(facade_pack_url("f/", "12_4"), "f/12_4.bin.gz");
    EXPECT_EQ(facade_pack_url("f/", "far/12_4"), std::nullopt);
    // Only a leading prefix is dropped.
    EXPECT_EQ(tree_pack_url("t/", "a/far/1"), "t/a/far/1.bin.gz");
}

TEST(ChunkPlan, PhoneModeKeepsNearWishesAndTakesRequiredOnesOnlyWhenIdle) {
    struct Case {
        const char* what;
        std::uint32_t pending;
        std::uint64_t staging;
        std::optional<std::uint8_t> mode;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"idle", 0, 0, std::nullopt, {"A", "B", "C", "far-away"}},
        {"chunk loads pending: the required-only wish stops the walk", 2, 0, std::nullopt, {"A"}},
        {"staging bytes held count as busy", 0, 4096, std::nullopt, {"A"}},
        {"national window: prune far wishes", 0, 0, 0, {"A", "B", "C"}},
        {"national window: plan nothing", 0, 0, 1, {}},
        {"national window: keep all", 0, 0, 2, {"A", "B", "C", "far-away"}},
        {"national window: unknown mode plans nothing", 0, 0, 9, {}},
    };
    for (const Case& c : cases) {
        FakeSources src;
        src.pending = c.pending;
        src.staging = c.staging;
        src.wish_mode = c.mode;
        src.wishes = {{"A", true, true}, {"B", false, true}, {"C", true, false}, {"D", false, false}, {"far-away", true, false}};
        ChunkPlanState state;
        state.phone = true;
        const std::string plan = plan_chunks(src, state, 8);
        EXPECT_EQ(keys_of(plan), c.keys) << c.what;
        for (const auto& el : core::Json::parse(plan)) EXPECT_EQ(el["game"], el["key"] == "B") << c.what;
        if (c.mode == 0) {
            EXPECT_EQ(src.pruned_at, 250.0) << c.what;
        }
        // A near wish loses its game part in phone mode, so it is not marked as requested.
        EXPECT_FALSE(state.assets_wanted.contains("A")) << c.what;
    }

    // Outside phone mode nothing is trimmed.
    FakeSources src;
    src.pending = 5;
    src.wish_mode = 1;
    src.wishes = {{"A", true, true}, {"B", false, true}, {"D", false, false}};
    ChunkPlanState state;
    EXPECT_EQ(keys_of(plan_chunks(src, state, 8)), (std::vector<std::string>{"A", "B", "D"}));
}

TEST(ChunkPlan, PhoneModeStaysWithinTheMemoryBudget) {
    const BudgetReset reset;
    struct Case {
        const char* what;
        std::uint64_t used, limit;
        std::vector<std::string> keys;
    };
    // Costs: A 40, B 30, C 10, D 5.
    const Case cases[] = {
        {"room for all", 10, 200, {"A", "B", "C", "D"}},
        {"the first that does not fit stops the walk", 10, 85, {"A", "B"}},
        {"the first wish goes even over a full budget", 100, 50, {"A"}},
        {"no limit", 10, 0, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        FakeSources src;
        src.gauge_used = c.used;
        src.gauge_limit = c.limit;
        for (const auto& [name, cost] : {std::pair{"A", 40}, {"B", 30}, {"C", 10}, {"D", 5}}) {
            src.chunks[name].cost = static_cast<std::uint64_t>(cost);
            src.wishes.push_back({name, true, false});
        }
        ChunkPlanState state;
        state.phone = true;
        EXPECT_EQ(keys_of(plan_chunks(src, state, 8)), c.keys) << c.what;
        EXPECT_EQ(src.wanted, c.keys) << c.what;
    }
}

}  // namespace
}  // namespace dv::session
