// Version pruning, least-recently-used eviction, clearing, and the walks they stand on.
#include "dv-native/net/cache_maint.hpp"
#include "dv-native/net/fetch.hpp"
#include "fake_agent.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace dv::native {
namespace {

namespace fs = std::filesystem;

void put_file(const fs::path& p, std::size_t size, int age_s = 0) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
}

TEST(CacheWalk, TemporaryFilesAreNeverCounted) {
    test::TempDir dir;
    put_file(dir.path() / "a" / "x.bin", 10);
    put_file(dir.path() / "a" / "x.tmp512", 99);
    put_file(dir.path() / "b" / "x.tmpl", 99);
    put_file(dir.path() / "b" / ".tmpfile", 7);  // only a leading dot: no extension
    const auto u = folder_usage(dir.path());
    EXPECT_EQ(u.bytes, 17u);
    EXPECT_EQ(u.files, 2u);
    EXPECT_EQ(list_cache_files(dir.path()).size(), 2u);
}

TEST(CachePrune, OlderRegionVersionsAndUnusedSharedVersionsGo) {
    test::TempDir dir;
    auto agent = std::make_shared<test::FakeAgent>();
    ContentNet net(dir.path(), agent, agent);
    const fs::path b = dir.path() / "h" / "data" / "baked";
    put_file(b / "r1" / "v" / "w1" / "a", 5);
    put_file(b / "r1" / "v" / "w2" / "a", 7);
    put_file(b / "r2" / "index.json", 0);
    std::ofstream(b / "r1" / "index.json") << R"({"shared_hash":"s1"})";
    std::ofstream(b / "r2" / "index.json") << R"({"shared_hash":"s2","shared_hash_v2":"s3"})";
    for (auto s : {"s1", "s2", "s3", "s4"}) put_file(b / "shared" / "v" / s / "f", 3);
    put_file(b / "shared" / "v" / "plain-file", 1);

    auto t = start_cache_eviction(net, "https://h", "r1", "w2");
    ASSERT_TRUE(t);
    t->join();
    EXPECT_FALSE(fs::exists(b / "r1" / "v" / "w1"));
    EXPECT_TRUE(fs::exists(b / "r1" / "v" / "w2" / "a"));
    for (auto s : {"s1", "s2", "s3"}) EXPECT_TRUE(fs::exists(b / "shared" / "v" / s)) << s;
    EXPECT_FALSE(fs::exists(b / "shared" / "v" / "s4"));
    EXPECT_TRUE(fs::exists(b / "shared" / "v" / "plain-file"));
    std::lock_guard lock(net.cache_state().mutex);
    EXPECT_TRUE(net.cache_state().state.counted);
    EXPECT_EQ(net.cache_state().state.files, 7u);  // 9 counted, less w1 and s4
}

TEST(CachePrune, RegionsThatAreNotAPlainFolderNameStartNothing) {
    test::TempDir dir;
    auto agent = std::make_shared<test::FakeAgent>();
    ContentNet net(dir.path(), agent, agent);
    for (auto r : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(start_cache_eviction(net, "https://h", r, "w")) << r;
    ContentNet none(std::nullopt, agent, agent);
    EXPECT_FALSE(start_cache_eviction(none, "https://h", "r", "w"));
}

TEST(CacheLru, OldestFilesGoUntilTheTargetIsMet) {
    test::TempDir dir;
    SharedCacheState state;
    put_file(dir.path() / "old", 40, 300);
    put_file(dir.path() / "mid", 30, 200);
    put_file(dir.path() / "new", 20, 100);
    std::atomic<bool> running{true};
    cache_lru_thread(dir.path(), state, running, 49);
    EXPECT_FALSE(running.load());
    EXPECT_FALSE(fs::exists(dir.path() / "old"));
    EXPECT_FALSE(fs::exists(dir.path() / "mid"));
    EXPECT_TRUE(fs::exists(dir.path() / "new"));
    EXPECT_EQ(state.state.total, 20u);
    EXPECT_EQ(state.state.files, 1u);
}

TEST(CacheLru, NationalPagesInUseAreNeverEvictedOrCleared) {
    test::TempDir dir;
    auto agent = std::make_shared<test::FakeAgent>();
    ContentNet net(dir.path(), agent, agent);
    put_file(dir.path() / "national-pages-0123456789abcdef" / "metadata.json", 50, 1000);
    put_file(dir.path() / "national-pages-fedcba9876543210" / "metadata.json", 50, 1000);
    put_file(dir.path() / "h" / "f", 10, 10);
    auto token = national_pages_in_use().acquire("national-pages-0123456789abcdef");
    evict_lru(dir.path(), 0, net.cache_state());
    EXPECT_TRUE(fs::exists(dir.path() / "national-pages-0123456789abcdef" / "metadata.json"));
    EXPECT_FALSE(fs::exists(dir.path() / "national-pages-fedcba9876543210" / "metadata.json"));
    put_file(dir.path() / "h" / "g", 10);
    clear_asset_cache(net);
    EXPECT_TRUE(fs::exists(dir.path() / "national-pages-0123456789abcdef" / "metadata.json"));
    EXPECT_FALSE(fs::exists(dir.path() / "h"));
    token.reset();
    clear_asset_cache(net);
    EXPECT_FALSE(fs::exists(dir.path() / "national-pages-0123456789abcdef"));
    EXPECT_TRUE(fs::exists(dir.path()));
}

TEST(CacheClear, UncountedStateBecomesCountedEmpty) {
    test::TempDir dir;
    auto agent = std::make_shared<test::FakeAgent>();
    ContentNet net(dir.path(), agent, agent);
    put_file(dir.path() / "a" / "b", 5);
    clear_asset_cache(net);
    std::lock_guard lock(net.cache_state().mutex);
    EXPECT_TRUE(net.cache_state().state.counted);
    EXPECT_EQ(net.cache_state().state.total, 0u);
    EXPECT_EQ(net.cache_state().state.files, 0u);
}

}  // namespace
}  // namespace dv::native
