#include "dv-session/chunk_wishes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace dv::session {
namespace {

// A renderer stand-in: per chunk a distance (when known), residency, back-off and reach times.
struct FakeChunks : ChunkWishSource {
    struct Chunk {
        std::optional<double> distance;
        bool resident = false;
        bool backoff = false;
        std::optional<double> box_reach;  // none: no box
        double required_reach = 0.0;
    };
    std::map<std::string, Chunk, std::less<>> chunks;
    std::vector<Candidate> candidates;
    Motion motion{1.0, 0.0, 20.0};
    bool slow = false;
    mutable std::vector<std::pair<double, double>> ahead_points;

    Motion focus_motion() const override { return motion; }
    bool slow_motion() const override { return slow; }
    double ring_radius() const override { return 300.0; }
    double required_radius() const override { return 200.0; }
    bool resident_or_loading(std::string_view n) const override { return find(n).resident; }
    std::optional<double> chunk_distance(std::string_view n, double, double) const override { return find(n).distance; }
    bool backoff_active(std::string_view n) const override { return find(n).backoff; }
    std::vector<Candidate> nearby_chunks(double, double, std::uint32_t, double) const override { return candidates; }
    std::optional<double> candidate_reach(std::string_view n, double, double ax, double az, bool) const override {
        ahead_points.emplace_back(ax, az);
        return find(n).box_reach;
    }
    double required_reach(std::string_view n, double, double, double radius, bool) const override {
        EXPECT_EQ(radius, 200.0);
        return find(n).required_reach;
    }

    Chunk find(std::string_view n) const {
        const auto it = chunks.find(n);
        return it == chunks.end() ? Chunk{} : it->second;
    }
};

std::vector<std::string> names(const std::vector<ChunkWish>& w) {
    std::vector<std::string> out;
    for (const auto& x : w) out.push_back(x.name);
    return out;
}

using Names = std::vector<std::string>;

// Lets every required name through.
const ChunkFilter kOpen{nullptr, 1e9, 0, 0};

TEST(ChunkWishes, RequiredChunkThatIsACandidateIsListedOnceWithTheSmallerFigures) {
    FakeChunks r;
    r.chunks["a"] = {50.0, true, false, 1.0, 3.0};
    r.candidates = {{"a", 40.0, true}};
    const auto w = chunk_wishes(r, {"a"}, kOpen, 0, 0, 10, 500);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].near);
    EXPECT_TRUE(w[0].required);
    EXPECT_EQ(w[0].distance, 40.0);
    EXPECT_EQ(w[0].reach, 1.0);
    EXPECT_EQ(r.ahead_points, (std::vector<std::pair<double, double>>{{60.0, 0.0}}));
}

TEST(ChunkWishes, NaNFiguresNeverReplaceStoredOnes) {
    FakeChunks r;
    r.chunks["a"] = {50.0, true, false, NAN, 3.0};
    r.candidates = {{"a", NAN, true}};
    const auto w = chunk_wishes(r, {"a"}, kOpen, 0, 0, 10, 500);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].distance, 50.0);
    EXPECT_EQ(w[0].reach, 3.0);
}

TEST(ChunkWishes, OrderOfWishes) {
    struct Case {
        const char* what;
        bool slow;
        std::vector<ChunkWishSource::Candidate> candidates;
        std::map<std::string, FakeChunks::Chunk, std::less<>> chunks;
        Names required;
        Names want;
    };
    const Case cases[] = {
        {"no box sorts last whatever its distance", false,
         {{"nobox", 1.0, false}, {"far", 900.0, true}},
         {{"far", {{}, false, false, 50.0, 0}}},
         {},
         {"far", "nobox"}},
        {"a box the renderer lost reaches at once", false,
         {{"late", 10.0, true}, {"lost", 20.0, true}},
         {{"late", {{}, false, false, 5.0, 0}}},
         {},
         {"lost", "late"}},
        {"fast focus brings a required chunk forward by 4 s", false,
         {{"c", 10.0, true}},
         {{"c", {{}, false, false, 3.0, 0}}, {"req", {{}, false, false, 0, 6.5}}},
         {"req"},
         {"req", "c"}},
        {"but not by more", false,
         {{"c", 10.0, true}},
         {{"c", {{}, false, false, 2.0, 0}}, {"req", {{}, false, false, 0, 6.5}}},
         {"req"},
         {"c", "req"}},
        {"slow focus gives no head start", true,
         {{"c", 10.0, true}},
         {{"c", {{}, false, false, 3.0, 0}}, {"req", {{}, false, false, 0, 6.5}}},
         {"req"},
         {"c", "req"}},
        {"equal reach: nearer first, then the given order", false,
         {{"b", 30.0, true}, {"a", 10.0, true}, {"c", 30.0, true}},
         {{"a", {{}, false, false, 1.0, 0}}, {"b", {{}, false, false, 1.0, 0}}, {"c", {{}, false, false, 1.0, 0}}},
         {},
         {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeChunks r;
        r.slow = c.slow;
        r.candidates = c.candidates;
        r.chunks = c.chunks;
        EXPECT_EQ(names(chunk_wishes(r, c.required, kOpen, 0, 0, 10, 500)), c.want);
    }
}

TEST(ChunkWishes, SlowSpeedCountsAsSlowAndTheListIsCut) {
    FakeChunks r;
    r.motion = {0.0, 1.0, -7.9};
    r.candidates = {{"c", 10.0, true}, {"d", 11.0, true}, {"e", 12.0, true}};
    r.chunks = {{"c", {{}, false, false, 3.0, 0}}, {"req", {{}, false, false, 0, 6.5}}};
    const auto w = chunk_wish_list(r, {"req"}, kOpen, 5, 5, 2, 500);
    EXPECT_EQ(w, (std::vector<WishedChunk>{{"d", true, false}, {"e", true, false}}));
    EXPECT_EQ(r.ahead_points.front(), (std::pair<double, double>{5.0, 65.0}));
}

TEST(ChunkWishes, RequiredNamesPassTheRequestFilter) {
    FakeChunks r;
    r.chunks = {{"asked", {{}, false, false, {}, 0}},
                {"backoff", {{}, false, true, {}, 0}},
                {"far", {250.0, false, false, {}, 0}},
                {"edge", {200.0, false, false, {}, 0}},
                {"unknown", {{}, false, false, {}, 0}},
                {"resident", {150.0, true, false, {}, 0}}};
    const std::set<std::string, std::less<>> requested = {"asked"};
    const ChunkFilter filter{&requested, 200.0, 0, 0};
    const auto w = chunk_wishes(r, {"asked", "backoff", "far", "edge", "unknown", "resident"}, filter, 0, 0, 10, 500);
    EXPECT_EQ(names(w), (Names{"edge", "unknown", "resident"}));
    // distance counts only for a resident or loading chunk
    EXPECT_EQ(w[1].distance, 0.0);
    EXPECT_EQ(w[2].distance, 150.0);
}

TEST(PruneFarWishes, DropsOnlyOptionalResidentWishesBeyondTheLimit) {
    FakeChunks r;
    r.chunks = {{"req", {900.0, true, false, {}, 0}},
                {"not_resident", {900.0, false, false, {}, 0}},
                {"far", {250.5, true, false, {}, 0}},
                {"at_limit", {250.0, true, false, {}, 0}},
                {"nan", {NAN, true, false, {}, 0}}};
    const std::vector<WishedChunk> in = {{"req", true, true},
                                         {"not_resident", true, false},
                                         {"far", true, false},
                                         {"at_limit", true, false},
                                         {"nan", true, false},
                                         {"far", false, false}};
    const auto out = prune_far_wishes(in, r, 0, 0, 250.0);
    EXPECT_EQ(out, (std::vector<WishedChunk>{
                       {"req", true, true}, {"not_resident", true, false}, {"at_limit", true, false}, {"far", false, false}}));
}

TEST(NationalWishMode, FromTheStreamerSlot) {
    EXPECT_EQ(national_wish_mode(true, false, std::nullopt), WishMode::All);
    EXPECT_EQ(national_wish_mode(true, true, std::nullopt), WishMode::Prune);
    EXPECT_EQ(national_wish_mode(false, false, std::uint8_t{8}), WishMode::None);
    EXPECT_EQ(national_wish_mode(false, false, std::uint8_t{7}), WishMode::Prune);
    EXPECT_EQ(national_wish_mode(false, true, std::nullopt), WishMode::Prune);
}

}  // namespace
}  // namespace dv::session
