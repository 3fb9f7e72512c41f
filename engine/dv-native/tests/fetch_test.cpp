// The content fetch over a scripted agent: cache first for immutable URLs, retries with back-off,
// final 4xx, HTML as not found, stale copies, short bodies, and the cache write's accounting.
#include "dv-native/net/cache_maint.hpp"
#include "dv-native/net/fetch.hpp"
#include "fake_agent.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace dv::native {
namespace {

using test::FakeAgent;
using test::Scripted;

std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

struct Fixture : ::testing::Test {
    void SetUp() override { set_retry_pause_for_tests(std::chrono::milliseconds(1)); }
    void TearDown() override { set_retry_pause_for_tests(kFirstRetryPause); }
    test::TempDir dir;
    std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
    std::shared_ptr<FakeAgent> quick = std::make_shared<FakeAgent>();
    ContentNet net{dir.path(), agent, quick};
};

using Fetch = Fixture;

TEST_F(Fetch, DownloadIsCachedAndImmutableUrlsAreAnsweredFromTheCache) {
    const std::string url = "https://h/data/baked/r/v/abc/world.dvb.gz";
    agent->serve(url, "WORLD");
    auto a = http_range_fetch(net, url);
    ASSERT_TRUE(a) << a.error();
    EXPECT_EQ(text_of(*a), "WORLD");
    auto b = http_range_fetch(net, url);
    ASSERT_TRUE(b);
    EXPECT_EQ(text_of(*b), "WORLD");
    EXPECT_EQ(agent->count(url), 1u);
    EXPECT_EQ(net.stats().downloads, 1u);
    EXPECT_EQ(net.stats().cache_hits, 1u);
    // No temporary twin stays behind.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_FALSE(is_temporary_name(e.path().filename().string())) << e.path();
}

TEST_F(Fetch, RangedImmutableUrlIsCutFromTheWholeCachedFile) {
    const std::string url = "https://h/v/1/gpu/a.ktx2";
    agent->serve(url, "0123456789");
    ASSERT_TRUE(http_range_fetch(net, url));
    auto head = http_range_fetch(net, ranged_url(url, 4));
    ASSERT_TRUE(head);
    EXPECT_EQ(text_of(*head), "0123");
    EXPECT_EQ(agent->requests().size(), 1u);
    // Not cached under the ranged key: a second ranged read cuts again.
    EXPECT_FALSE(std::filesystem::exists(*cache_path_for(net, ranged_url(url, 4))));
}

TEST_F(Fetch, RangedRequestSendsTheCountAndIsCachedUnderItsOwnKey) {
    const std::string url = "https://h/v/1/gpu/b.ktx2";
    agent->serve(url, "0123456789");  // a server that ignores the range
    auto r = http_range_fetch(net, ranged_url(url, 4));
    ASSERT_TRUE(r);
    EXPECT_EQ(text_of(*r), "0123456789");
    EXPECT_EQ(agent->ranges().back(), 4u);
    EXPECT_EQ(agent->requests().back(), url);
    EXPECT_TRUE(std::filesystem::exists(*cache_path_for(net, ranged_url(url, 4))));
}

TEST_F(Fetch, ServerErrorsAreRetriedThreeTimesAndClientErrorsAreFinal) {
    const std::string retry = "https://h/data/x.json?q=1";
    agent->script(retry, {Scripted::status(503), Scripted::status(503), Scripted::ok("ok")});
    auto r = http_range_fetch(net, retry);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(agent->count(retry), 3u);
    const auto failed = net.stats().failed_urls();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].first, "https://h/data/x.json");
    EXPECT_EQ(failed[0].second, 503);

    const std::string gone = "https://h/v/9/chunks/a.dvb.gz?x";
    agent->script(gone, {Scripted::status(404)});
    auto g = http_range_fetch(net, gone);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), "https://h/v/9/chunks/a.dvb.gz: HTTP status 404");
    EXPECT_EQ(agent->count(gone), 1u);
    EXPECT_EQ(net.stats().failures, 1u);
    EXPECT_EQ(net.stats().core_content_failures, 1u);

    const std::string down = "https://h/y.json";
    agent->script(down, {Scripted::transport()});
    EXPECT_FALSE(http_range_fetch(net, down));
    EXPECT_EQ(agent->count(down), 3u);
}

TEST_F(Fetch, HtmlAnswerIsNotFoundWithoutRetry) {
    const std::string url = "https://h/z.json";
    agent->script(url, {Scripted::ok("<html>", {{"content-type", "text/html; charset=utf-8"}})});
    auto r = http_range_fetch(net, url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "https://h/z.json: not found (html)");
    EXPECT_EQ(agent->count(url), 1u);
    EXPECT_FALSE(std::filesystem::exists(*cache_path_for(net, url)));
}

TEST_F(Fetch, ShortBodyIsAnErrorAndNeverCached) {
    const std::string url = "https://h/v/2/chunks/c.dvb.gz";
    agent->script(url, {Scripted::ok("abc", {{"content-length", "10"}})});
    auto r = http_range_fetch(net, url);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("3 of 10"), std::string::npos) << r.error();
    EXPECT_EQ(agent->count(url), 3u);
    EXPECT_FALSE(std::filesystem::exists(*cache_path_for(net, url)));
}

TEST_F(Fetch, MutableUrlFallsBackToTheStaleCopyThroughTheQuickAgent) {
    const std::string url = "https://h/data/baked/r/index.json";
    agent->serve(url, "old");
    ASSERT_TRUE(http_range_fetch(net, url));
    quick->script(url, {Scripted::status(404)});
    auto r = http_range_fetch(net, url);
    ASSERT_TRUE(r);
    EXPECT_EQ(text_of(*r), "old");
    EXPECT_EQ(quick->count(url), 1u);
    EXPECT_EQ(net.stats().failures, 0u);
    EXPECT_EQ(net.stats().failed_urls().size(), 1u);
    // A fresh answer replaces the copy.
    quick->serve(url, "new");
    EXPECT_EQ(text_of(*http_range_fetch(net, url)), "new");
}

TEST(FetchNoCache, NothingIsReadOrWritten) {
    auto agent = std::make_shared<FakeAgent>();
    ContentNet net(std::nullopt, agent, agent);
    agent->serve("https://h/v/1/a", "A");
    ASSERT_TRUE(http_range_fetch(net, "https://h/v/1/a"));
    ASSERT_TRUE(http_range_fetch(net, "https://h/v/1/a"));
    EXPECT_EQ(agent->count("https://h/v/1/a"), 2u);
}

TEST_F(Fetch, ReplacingACachedFileKeepsTheCountedTotal) {
    {
        std::lock_guard lock(net.cache_state().mutex);
        net.cache_state().state = {true, 0, 0};
    }
    const auto path = dir.path() / "h" / "f";
    write_cache(net, path, Bytes(100, 1));
    write_cache(net, path, Bytes(40, 2));
    std::lock_guard lock(net.cache_state().mutex);
    EXPECT_EQ(net.cache_state().state.total, 40u);
    EXPECT_EQ(net.cache_state().state.files, 1u);
}

TEST_F(Fetch, GoingOverBudgetStartsOneEvictionPass) {
    {
        std::lock_guard lock(net.cache_state().mutex);
        net.cache_state().state = {true, kCacheBudget - 10, 1};
    }
    net.lru_running()->store(true);  // a pass is already running: nothing new starts
    write_cache(net, dir.path() / "h" / "g", Bytes(20, 1));
    EXPECT_TRUE(net.lru_running()->load());
    net.lru_running()->store(false);
    write_cache(net, dir.path() / "h" / "k", Bytes(20, 1));
    // The thread clears the flag when its pass ends.
    for (int i = 0; i < 5000 && net.lru_running()->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(net.lru_running()->load());
}

}  // namespace
}  // namespace dv::native
