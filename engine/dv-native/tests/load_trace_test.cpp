// The start-up download trace: names, lines and the one-line report.
#include "dv-native/load_trace.hpp"
#include "fake_agent.hpp"

#include <gtest/gtest.h>

namespace dv::native {
namespace {

TEST(LoadTrace, NamesAreTheLastThreeSegments) {
    EXPECT_EQ(trace_name("https://h/a/b/c/d/file.bin?x=1/2"), "c/d/file.bin");
    EXPECT_EQ(trace_name("https://h/file.bin"), "h/file.bin");
    EXPECT_EQ(trace_name("h"), "h");
}

TEST(LoadTrace, RecordsFetchesWithoutChangingTheirResult) {
    auto agent = std::make_shared<test::FakeAgent>();
    ContentNet net(std::nullopt, agent, agent);
    agent->serve("https://h/a/b.bin", std::string(1536, 'x'));
    LoadTrace trace;
    auto ok = fetch_traced(trace, net, "https://h/a/b.bin");
    ASSERT_TRUE(ok);
    auto bad = fetch_traced(trace, net, "https://h/missing");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "https://h/missing: HTTP status 404");
    const auto lines = trace.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("      1536 B ok  h/a/b.bin")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("         0 B ERR h/missing")) << lines[1];
    EXPECT_EQ(lines[0].substr(7, 5), " ms +");
    trace.mark("index");
    const auto report = trace.report();
    EXPECT_TRUE(report.starts_with("startup download: 2 requests (1 failed), 0.00 MB in ")) << report;
    EXPECT_NE(report.find(" | steps index 0.0 | slowest: "), std::string::npos) << report;
    EXPECT_NE(report.find("h/a/b.bin 0.00 s 1 KB"), std::string::npos) << report;
    trace.note("bind-once textures 0.1 s");
    EXPECT_NE(trace.report().find("index 0.0 | bind-once textures 0.1 s | slowest: "), std::string::npos);
}

TEST(LoadTrace, SlowestAreFiveLongestInRecordingOrderOnTies) {
    LoadTrace trace;
    const std::uint32_t durations[] = {5, 9, 1, 9, 7, 3, 8};
    for (int i = 0; i < 7; ++i) trace.record("u/f" + std::to_string(i), 0, 0, durations[i], true);
    const auto report = trace.report();
    const auto slow = report.substr(report.find("slowest: ") + 9);
    EXPECT_EQ(slow, "u/f1 0.01 s 0 KB, u/f3 0.01 s 0 KB, u/f6 0.01 s 0 KB, u/f4 0.01 s 0 KB, u/f0 0.01 s 0 KB");
    LoadTrace empty;
    EXPECT_TRUE(empty.report().starts_with("startup download: 0 requests (0 failed), 0.00 MB in "));
    EXPECT_TRUE(empty.report().ends_with(" | steps  | slowest: "));
}

}  // namespace
}  // namespace dv::native
