#include "dv-core/fsm.hpp"

#include "dv-core/json_write.hpp"
#include "testkit/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dv::core {
namespace {

// A state that carries data; its name depends on the variant only.
struct Stage {
    int kind = 0;
    int data = 0;
};
const char* fsm_state_name(const Stage& s) { return s.kind == 0 ? "Idle" : "Fetching"; }

std::vector<std::string> g_seen;
void recording_hook(const FsmRecord& m) { g_seen.push_back(std::string(m.name) + ":" + m.from + ">" + m.state); }
void other_hook(const FsmRecord&) { g_seen.push_back("other"); }

TEST(Fsm, FreshMachineReportsItsInitialState) {
    Fsm<Stage> host("host", Stage{});
    EXPECT_EQ(json_text(host.status_json()), R"({"from":"Idle","since":0.0,"state":"Idle","why":""})");
    host.since = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(json_text(host.status_json()), R"({"from":"Idle","since":null,"state":"Idle","why":""})");
}

TEST(Fsm, TransitionsRecordAndNotifyOnlyOnANameChange) {
    set_transition_hook(&recording_hook);
    set_transition_hook(&other_hook);  // the first install wins
    g_seen.clear();

    Fsm<Stage> host("host", Stage{});
    host.go(Stage{1, 5}, "init", 3.27);
    EXPECT_EQ(host.transitions, 1u);
    EXPECT_STREQ(host.from, "Idle");
    EXPECT_STREQ(host.state, "Fetching");
    EXPECT_STREQ(host.why, "init");

    // Same name: only the value (its data) changes.
    host.go(Stage{1, 9}, "again", 7.0);
    EXPECT_EQ(host.transitions, 1u);
    EXPECT_STREQ(host.why, "init");
    EXPECT_EQ(host.since, 3.27);
    EXPECT_EQ(host.current.data, 9);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"host:Idle>Fetching"}));

    testkit::LogCapture log;
    log_transition(host);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[dv-native] [fsm] host: Idle -> Fetching (init) t=3.3\n"}));
}

TEST(Pcg32, ReferenceSequence) {
    auto g = Pcg32::make(42, 54);
    const std::uint32_t expected[] = {0xa15c02b7, 0x7b47f409, 0xba1d3330, 0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (const auto e : expected) EXPECT_EQ(g.next_u32(), e);
}

TEST(Pcg32, DefaultStreamAndDraws) {
    auto g = Pcg32::from_seed(0);
    EXPECT_EQ(g.state, 0xfc29a8339d43cbe2ULL);
    EXPECT_EQ(g.increment, 0xb47c73972972b7b7ULL);
    const Pcg32 start = g;
    EXPECT_EQ(g.next_u32(), 0x0a65ce7du);

    auto f = start;
    EXPECT_NEAR(f.next_f32(), 0.0406, 1e-4);
    auto b = start;
    EXPECT_EQ(b.below(10), 0u);

    // Every draw advances exactly one step, whatever it returns.
    auto zero = start;
    EXPECT_EQ(zero.below(0), 0u);
    EXPECT_EQ(zero.state, g.state);
    auto c = start;
    EXPECT_FALSE(c.chance(0.0f));
    EXPECT_EQ(c.state, g.state);
    EXPECT_FALSE(c.chance(std::nanf("")));
    auto r = start;
    EXPECT_EQ(r.range_f32(2.5f, 2.5f), 2.5f);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(r.chance(1.0f));
        const float v = r.next_f32();
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
}

}  // namespace
}  // namespace dv::core
