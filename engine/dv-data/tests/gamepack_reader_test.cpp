#include "dv-data/gamepack_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Writer {
    Bytes b;
    Writer& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Writer& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Writer& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    Writer& text(std::string_view s) { return u32(std::uint32_t(s.size())).raw(s); }
};

std::string format_text(const AssetError& e) {
    EXPECT_EQ(e.kind, AssetError::Kind::Format);
    return e.text;
}

TEST(GamePackReader, Header) {
    for (std::uint32_t v : {2u, 3u, 4u, 5u}) {
        const Bytes f = Writer().raw("DVGP").u32(v).b;
        GamePackReader r(f);
        EXPECT_EQ(r.read_header().value(), v);
        EXPECT_EQ(r.position(), 8u);
    }
    struct Case {
        Bytes data;
        const char* text;
    };
    const Case cases[] = {
        {Writer().raw("DVG").b, "game pack: truncated"},
        {Writer().raw("DVGX").u32(2).b, "game pack: bad magic"},
        {Writer().raw("DVGP").u8(2).b, "game pack: truncated"},
        {Writer().raw("DVGP").u32(1).b, "game pack: unsupported version"},
        {Writer().raw("DVGP").u32(6).b, "game pack: unsupported version"},
    };
    for (const Case& c : cases) {
        GamePackReader r(c.data);
        EXPECT_EQ(format_text(r.read_header().error()), c.text);
    }
}

TEST(GamePackReader, CountsAreCheckedBeforeTheElements) {
    // Three 40-byte segments cannot fit in 100 bytes.
    Bytes f = Writer().u32(3).b;
    f.resize(104);
    GamePackReader segments(f);
    EXPECT_EQ(format_text(segments.count(40).error()), "game pack: count beyond the end");

    // 1000 trees of at least 8 bytes fit in 10,000 bytes; reading them may still run out later.
    Bytes g = Writer().u32(1000).b;
    g.resize(4 + 10000);
    GamePackReader trees(g);
    EXPECT_EQ(trees.count(8).value(), 1000u);

    const Bytes list = Writer().u32(2).u32(7).b;
    GamePackReader r(list);
    EXPECT_EQ(format_text(r.u32_list().error()), "game pack: count beyond the end");
    const Bytes short_text = Writer().u32(5).raw("abc").b;
    GamePackReader t(short_text);
    EXPECT_EQ(format_text(t.text().error()), "game pack: count beyond the end");
    const Bytes one = Writer().u8(1).b;
    GamePackReader past(one);
    EXPECT_EQ(format_text(past.f64().error()), "game pack: truncated");
}

TEST(GamePackReader, TextsNeverFailForTheirContent) {
    const std::string cases[][2] = {
        {"\xFF" "AB", "\xEF\xBF\xBD" "AB"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut short: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is three invalid bytes
        {"\xF0\x9F\x9A\x97!", "\xF0\x9F\x9A\x97!"},
    };
    for (const auto& c : cases) {
        const Bytes f = Writer().text(c[0]).b;
        GamePackReader r(f);
        EXPECT_EQ(r.text().value(), c[1]);
    }
}

TEST(GamePackReader, OptionalFieldsAndJson) {
    // Flag 2 means none and consumes nothing more.
    const Bytes f = Writer().u8(2).u8(1).text("x").u8(0).u8(1).u32(9).u8(1).text(" {\"a\": [1, 2]} ").u8(7).b;
    GamePackReader r(f);
    EXPECT_EQ(r.optional_text().value(), std::nullopt);
    EXPECT_EQ(r.optional_text().value(), "x");
    EXPECT_EQ(r.optional_u32().value(), std::nullopt);
    EXPECT_EQ(r.optional_u32().value(), 9u);
    EXPECT_EQ(r.optional_json().value(), core::Json::parse(R"({"a":[1,2]})"));
    EXPECT_EQ(r.optional_json().value(), std::nullopt);
    EXPECT_EQ(r.remaining(), 0u);

    for (const char* bad : {"[1,", "1 2", ""}) {
        const Bytes bytes = Writer().text(bad).b;
        GamePackReader j(bytes);
        const auto got = j.json_text();
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error().kind, AssetError::Kind::Json);
    }
}

}  // namespace
}  // namespace dv::data
