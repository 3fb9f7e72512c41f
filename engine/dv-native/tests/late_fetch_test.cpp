// The late fetch ring: when a download starts, the growing retry delay, and the final states. One
// case runs the retry against a real server on 127.0.0.1 with a broken first answer.
#include "dv-native/late_fetch.hpp"
#include "dv-native/net/fetch.hpp"
#include "loopback_server.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace dv::native {
namespace {

TEST(LateFetch, NothingStartsBeforeTheRing) {
    LateFetch f("furniture");
    EXPECT_FALSE(f.tick(false, 100.0));
    EXPECT_EQ(f.status_json().dump(), R"({"failures":0,"from":"NotAsked","since":0.0,"state":"NotAsked","why":""})");
    EXPECT_TRUE(f.tick(true, 1.0));
    EXPECT_EQ(f.trace().why, std::string("ring in"));
    EXPECT_FALSE(f.tick(true, 2.0));  // asked: waits for the answer
}

TEST(LateFetch, RetryDelaysGrowToAMinute) {
    LateFetch f("smash");
    ASSERT_TRUE(f.tick(true, 0.0));
    const double delays[] = {2, 4, 8, 16, 32, 60, 60};
    double now = 0.0;
    for (double d : delays) {
        f.fail_download(now);
        EXPECT_EQ(f.until(), now + d);
        EXPECT_FALSE(f.tick(true, now + d - 0.001));
        EXPECT_FALSE(f.tick(false, now + d));
        ASSERT_TRUE(f.tick(true, now + d));
        EXPECT_EQ(f.trace().why, std::string("retry"));
        now += d;
    }
    EXPECT_EQ(f.failures(), 7u);
    f.installed(now);
    EXPECT_EQ(f.state(), LateFetchState::Done);
    EXPECT_FALSE(f.tick(true, now + 1000));
}

TEST(LateFetch, UnreadableIsFinalAndSameStateMovesNoTrace) {
    LateFetch f("furniture");
    ASSERT_TRUE(f.tick(true, 0.0));
    f.fail_unreadable(1.0);
    EXPECT_TRUE(std::isinf(f.until()));
    EXPECT_EQ(f.failures(), 1u);
    EXPECT_FALSE(f.tick(true, 1e12));
    const auto count = f.trace().transitions;
    f.transition(LateFetchState::Failed, 5.0, "again", 5.0);
    EXPECT_EQ(f.trace().transitions, count);
    EXPECT_EQ(f.until(), 5.0);
    EXPECT_EQ(f.trace().why, std::string("unreadable"));
}

TEST(LateFetch, BrokenFileOverLoopbackIsRetriedAfterTheDelay) {
    set_retry_pause_for_tests(std::chrono::milliseconds(1));
    test::TempDir site;
    std::ofstream(site.path() / "furniture.json.gz") << "furniture";
    test::LoopbackServer server(site.path());
    server.fault("/furniture.json.gz", test::LoopbackServer::Fault::Truncated, 3);  // one whole fetch fails
    ContentNet net(std::nullopt);
    LateFetch f("furniture");
    const std::string url = server.origin() + "/furniture.json.gz";
    double now = 10.0;
    ASSERT_TRUE(f.tick(true, now));
    ASSERT_FALSE(http_range_fetch(net, url));
    f.fail_download(now);
    EXPECT_FALSE(f.tick(true, now + 1.9));
    ASSERT_TRUE(f.tick(true, now + 2.0));
    auto body = http_range_fetch(net, url);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(std::string(body->begin(), body->end()), "furniture");
    f.installed(now + 2.1);
    EXPECT_EQ(f.state(), LateFetchState::Done);
    EXPECT_EQ(server.hits("/furniture.json.gz"), 4u);
    set_retry_pause_for_tests(kFirstRetryPause);
}

}  // namespace
}  // namespace dv::native
