// Cache keys, range fragments, URL classes and the shared counters of the content network client.
#include "dv-native/net/content_net.hpp"
#include "fake_agent.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

namespace dv::native {
namespace {

ContentNet net_at(const std::filesystem::path& folder) {
    auto agent = std::make_shared<test::FakeAgent>();
    return ContentNet(folder, agent, agent);
}

TEST(CacheFileName, MapsEveryOtherScalarToOneUnderscore) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"Az09-._/x", "Az09-._/x"},
        {"a?k=v", "a_k_v"},
        {"h:8080/x y", "h_8080/x_y"},
        {"caf\xc3\xa9", "caf_"},                 // two bytes, one character
        {"\xf0\x9f\x98\x80!", "__"},             // four bytes, one character
        {"a\\b#c%d&e+f", "a_b_c_d_e_f"},
        {"\xff\xfe", "__"},                      // broken UTF-8: one per byte
    };
    for (const auto& c : cases) EXPECT_EQ(cache_file_name(c.in), c.out) << c.in;
}

TEST(CachePath, KeysThatCouldLeaveTheFolderGetNoPath) {
    test::TempDir dir;
    const auto net = net_at(dir.path());
    struct Case {
        std::string_view url;
        std::optional<std::string_view> key;
    };
    const Case cases[] = {
        {"https://h/data/baked/velmar/index.json?t=5", "h/data/baked/velmar/index.json_t_5"},
        {"https://h/data/baked/velmar/index.json#dv-range=4096", "h/data/baked/velmar/index.json_dv-range_4096"},
        {"https://h:8080/x y", "h_8080/x_y"},
        {"no-scheme/file", "no-scheme/file"},
        {"file:///etc/passwd", std::nullopt},   // leading "/"
        {"/etc/passwd", std::nullopt},
        {"https://h/a/../b", std::nullopt},
        {"https://h/a..b", std::nullopt},
        {"https://h/./b", std::nullopt},        // "." segment
        {"https://h//b", std::nullopt},         // empty segment
        {"https://h/dir/", std::nullopt},
        {"https://", std::nullopt},
        {"https://h/a\\..\\b", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = cache_path_for(net, c.url);
        if (!c.key) {
            EXPECT_FALSE(p) << c.url;
            continue;
        }
        ASSERT_TRUE(p) << c.url;
        EXPECT_EQ(*p, dir.path() / std::string(*c.key));
    }
    auto agent = std::make_shared<test::FakeAgent>();
    EXPECT_FALSE(cache_path_for(ContentNet(std::nullopt, agent, agent), "https://h/x"));
}

TEST(RangeFragment, SplitsTheLastValidCount) {
    struct Case {
        std::string_view url, base;
        std::optional<std::uint64_t> n;
    };
    const Case cases[] = {
        {"u", "u", std::nullopt},
        {"u#dv-range=0", "u", std::nullopt},
        {"u#dv-range=", "u", std::nullopt},
        {"u#dv-range=12x", "u", std::nullopt},
        {"u#dv-range=-5", "u", std::nullopt},
        {"u#dv-range=+", "u", std::nullopt},
        {"u#dv-range=+7", "u", 7},
        {"u#dv-range=18446744073709551615", "u", 18446744073709551615ull},
        {"u#dv-range=18446744073709551616", "u", std::nullopt},
        {"u#dv-range=1#dv-range=2", "u#dv-range=1", 2},
    };
    for (const auto& c : cases) {
        const auto [base, n] = split_range_fragment(c.url);
        EXPECT_EQ(base, c.base) << c.url;
        EXPECT_EQ(n, c.n) << c.url;
    }
    const auto r = ranged_url("https://h/x", 4096);
    EXPECT_EQ(split_range_fragment(r), (std::pair<std::string_view, std::optional<std::uint64_t>>{"https://h/x", 4096}));
}

TEST(UrlClasses, CoreImmutableOwn) {
    EXPECT_TRUE(is_core_content_url("https://h/nl/chunks/a.dvb.gz"));
    EXPECT_FALSE(is_core_content_url("https://h/x?q=/chunks/"));
    EXPECT_TRUE(is_immutable_url("https://h/v/abc/x"));
    EXPECT_FALSE(is_immutable_url("https://h/x"));
    test::TempDir dir;
    auto net = net_at(dir.path());
    EXPECT_FALSE(net.is_own_server_url("https://own/x"));
    net.set_own_servers({"https://own/"});
    EXPECT_TRUE(net.is_own_server_url("https://own/x"));
    EXPECT_FALSE(net.is_own_server_url("https://other/x"));
}

TEST(NetStats, FailedUrlListIsBoundedAndWithoutRepeats) {
    NetStats s;
    s.note_failed_url("u", 404);
    s.note_failed_url("u", 404);
    s.note_failed_url("u", 500);
    EXPECT_EQ(s.failed_urls().size(), 2u);
    for (int i = 0; i < 300; ++i) s.note_failed_url("x" + std::to_string(i), 404);
    EXPECT_EQ(s.failed_urls().size(), kFailedUrlLimit);
}

TEST(Transport, PlainHttpOnlyToLoopback) {
    struct Case {
        std::string_view url;
        bool ok;
    };
    const Case cases[] = {
        {"https://example.org/x", true},       {"http://127.0.0.1:8080/x", true},
        {"http://127.9.9.9/x", true},          {"http://localhost/x", true},
        {"http://[::1]:80/x", true},           {"http://example.org/x", false},
        {"http://127.0.0.1.evil.org/x", false}, {"http://user@127.0.0.1/x", true},
        {"http://127.0.0.1@evil.org/x", false}, {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},         {"http://128.0.0.1/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(transport_allowed(c.url), c.ok) << c.url;
}

}  // namespace
}  // namespace dv::native

namespace dv::native {
namespace {

TEST(DefaultCacheFolder, XdgCacheHomeThenHome) {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::optional<std::string> saved_xdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
    const std::optional<std::string> saved_home = home ? std::optional<std::string>(home) : std::nullopt;
    ::setenv("XDG_CACHE_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(default_cache_folder(), std::filesystem::path("/tmp/xdg/dravena"));
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    ::setenv("HOME", "/home/p", 1);
    EXPECT_EQ(default_cache_folder(), std::filesystem::path("/home/p/.cache/dravena"));
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    EXPECT_FALSE(default_cache_folder());
    if (saved_xdg) ::setenv("XDG_CACHE_HOME", saved_xdg->c_str(), 1);
    if (saved_home) ::setenv("HOME", saved_home->c_str(), 1);
}

}  // namespace
}  // namespace dv::native
