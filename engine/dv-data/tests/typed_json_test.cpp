// The JSON reader: classification of numbers, texts of syntax, type, value and length errors with
// their positions, the nesting limit and the value-tree parser.
#include "dv-data/typed_read.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::data {
namespace {

struct Fixture {
    std::uint32_t id = 0;
    std::string name;
    float f = 0;
    double d = 0;
    std::int64_t big = 0;
    std::uint8_t small = 0;
    std::optional<std::string> opt;
    std::vector<std::uint32_t> list;
};

}  // namespace

template <>
struct RecordDecl<Fixture> {
    static constexpr std::string_view name = "Fixture";
    static constexpr auto fields = std::tuple{
        field("id", &Fixture::id, Required), field("name", &Fixture::name), field("f", &Fixture::f),
        field("d", &Fixture::d),           field("big", &Fixture::big),   field("small", &Fixture::small),
        field("opt", &Fixture::opt),       field("list", &Fixture::list)};
};

namespace {

std::string error_of(std::string_view text) {
    auto r = read_json_text<Fixture>(text);
    return r ? std::string("ok") : r.error();
}

TEST(JsonReader, ErrorTextsAndPositions) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {R"({"id":1} x)", "trailing characters at line 1 column 10"},
        {R"({"id":1,})", "trailing comma at line 1 column 9"},
        {R"({"id":"3"})", "invalid type: string \"3\", expected u32 at line 1 column 9"},
        {R"({"id":3.0})", "invalid type: floating point `3.0`, expected u32 at line 1 column 9"},
        {R"({"id":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
        {R"({"id":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 16"},
        {R"({"id":1,"name":3})", "invalid type: integer `3`, expected a string at line 1 column 16"},
        {R"({"id":1,"id":2})", "duplicate field `id` at line 1 column 12"},
        {"{\n\"name\":\"x\"\n}", "missing field `id` at line 3 column 1"},
        {R"({"id":1,"small":256})", "invalid value: integer `256`, expected u8 at line 1 column 19"},
        {R"({"id":1,"big":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 33"},
        {R"({"id":1,"list":[1,2,]})", "trailing comma at line 1 column 21"},
        {R"({"id":1,"list":[1 2]})", "expected `,` or `]` at line 1 column 19"},
        {R"({"id":1,"list":{}})", "invalid type: map, expected a sequence at line 1 column 15"},
        {R"({"id":1,"list":[1,null]})", "invalid type: null, expected u32 at line 1 column 22"},
        {R"({"id":1,"opt":true})", "invalid type: boolean `true`, expected a string at line 1 column 18"},
        {R"("x")", "invalid type: string \"x\", expected struct Fixture at line 1 column 3"},
        {R"({"id":01})", "invalid number at line 1 column 8"},
        {R"({"id":1e400})", "number out of range at line 1 column 11"},
        {R"({"id":tru})", "expected ident at line 1 column 10"},
        {R"({"id":1 "x":1})", "expected `,` or `}` at line 1 column 9"},
        {R"({"id":1, 2:1})", "key must be a string at line 1 column 10"},
        {R"({"id" 1})", "expected `:` at line 1 column 7"},
        {R"({"id":1,"name":"a)", "EOF while parsing a string at line 1 column 17"},
        {R"({"id":1,"name":"\q"})", "invalid escape at line 1 column 18"},
        {R"({"id":1,"name":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 22"},
        {"{\"id\":1,\"name\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 17"},
        {"{\"id\":1,\"name\":\"\xff\"}", "invalid unicode code point at line 1 column 18"},
        // A lead byte cut off by an escape, and whole sequences on both sides of one.
        {"{\"id\":1,\"name\":\"\xc3\\u00a9\"}", "invalid unicode code point at line 1 column 24"},
        {"{\"id\":1,\"name\":\"\xc3\xa9\\n\xe2\x82\xac\"}", "ok"},
        {"{\"id\":1,\"name\":\"\\u00e9\x82\"}", "invalid unicode code point at line 1 column 24"},
        {"{\"id\":1,\"x\":\"\xc3\\u00a9\"}", "invalid unicode code point at line 1 column 21"},
        {R"({"id":1,"x":[1,{"a":[]}], "y": -1e999})", "ok"},  // skipped numbers are never out of range
        {R"({"id":1,"x":[1,)", "EOF while parsing a value at line 1 column 15"},
        {R"({"id":1,"x":[1 }])", "expected `,` or `]` at line 1 column 16"},
        {R"([1, "n", 1, 2, 1, -3])", "invalid value: integer `-3`, expected u8 at line 1 column 20"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonReader, ArrayFormLengths) {
    // Too short: the count read and the record's field count; too long: trailing characters.
    EXPECT_EQ(error_of("[]"), "invalid length 0, expected struct Fixture with 8 elements at line 1 column 2");
    EXPECT_EQ(error_of("[1]"), "ok");
    EXPECT_EQ(error_of("[1,\"a\",1,1,1,1,null,[],9]"), "trailing characters at line 1 column 24");
    EXPECT_EQ(error_of("[1,\"a\",1,1,1,1,null,[],]"), "trailing comma at line 1 column 24");
}

TEST(JsonReader, NumbersKeepTheirKinds) {
    auto r = read_json_text<Fixture>(R"({"id":4294967295,"f":16777217,"d":-0,"big":-9223372036854775808})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->id, 4294967295u);
    EXPECT_EQ(r->f, 16777216.0f);
    EXPECT_TRUE(std::signbit(r->d));
    EXPECT_EQ(r->big, INT64_MIN);
    // -0 and integers past 64 bits are floating values.
    EXPECT_EQ(error_of(R"({"id":-0})"), "invalid type: floating point `-0.0`, expected u32 at line 1 column 8");
    EXPECT_EQ(error_of(R"({"id":18446744073709551616})"),
              "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 26");
    EXPECT_EQ(error_of(R"({"id":1e3})"), "invalid type: floating point `1000.0`, expected u32 at line 1 column 9");
}

TEST(JsonReader, IntegerLengthBoundaries) {
    // Nineteen digits always fit 64 bits; from the twentieth on the reader must check.
    struct Case {
        const char* text;
        JsonNumber::Kind kind;
        const char* described;
    };
    const Case cases[] = {
        {"9999999999999999999", JsonNumber::U64, "integer `9999999999999999999`"},
        {"12345678901234567890", JsonNumber::U64, "integer `12345678901234567890`"},
        {"18446744073709551615", JsonNumber::U64, "integer `18446744073709551615`"},
        {"18446744073709551616", JsonNumber::F64, "floating point `1.8446744073709552e19`"},
        {"99999999999999999999", JsonNumber::F64, "floating point `1e20`"},
        {"-9223372036854775808", JsonNumber::I64, "integer `-9223372036854775808`"},
        {"-9223372036854775809", JsonNumber::F64, "floating point `-9.223372036854776e18`"},
        {"-18446744073709551615", JsonNumber::F64, "floating point `-1.8446744073709552e19`"},
        {"123456789012345678.5", JsonNumber::F64, "floating point `1.2345678901234568e17`"},
        {"1234567890123456789012.5e-3", JsonNumber::F64, "floating point `1.2345678901234568e18`"},
        {"0", JsonNumber::U64, "integer `0`"},
        {"-1", JsonNumber::I64, "integer `-1`"},
        {"7E+2", JsonNumber::F64, "floating point `700.0`"},
        {"0.000", JsonNumber::F64, "floating point `0.0`"},
    };
    for (const auto& c : cases) {
        JsonText r(c.text);
        JsonNumber n;
        ASSERT_TRUE(r.parse_number(n)) << c.text << ": " << r.error();
        EXPECT_EQ(n.kind, c.kind) << c.text;
        EXPECT_EQ(describe_number(n), c.described) << c.text;
        EXPECT_TRUE(r.end_of_document()) << c.text;
    }
}

TEST(JsonReader, FloatsRoundCorrectly) {
    // The exact fast path and the general path must both give the correctly rounded f64.
    std::vector<std::string> texts = {"0.1", "2.2250738585072014e-308", "4.9e-324", "1.7976931348623157e308",
                                      "9007199254740993", "9007199254740993.0", "0.30000000000000004",
                                      "123456789012345678901234567890", "1e22", "1e23", "-1.5e-7", "8.5"};
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        texts.push_back(std::to_string(x % 100000000000ull) + "." + std::to_string(x % 1000003) + "e" +
                        std::to_string(static_cast<int>(x % 61) - 30));
    }
    for (const auto& t : texts) {
        auto v = parse_json_value(t);
        ASSERT_TRUE(v) << t;
        EXPECT_EQ(v->get<double>(), std::strtod(t.c_str(), nullptr)) << t;
    }
}

TEST(JsonReader, FloatTexts) {
    EXPECT_EQ(format_float(2.0), "2.0");
    EXPECT_EQ(format_float(0.1), "0.1");
    EXPECT_EQ(format_float(-2.5), "-2.5");
    EXPECT_EQ(format_float(1e15), "1000000000000000.0");
    EXPECT_EQ(format_float(1e16), "1e16");
    EXPECT_EQ(format_float(1.5e17), "1.5e17");
    EXPECT_EQ(format_float(0.00001), "0.00001");
    EXPECT_EQ(format_float(0.000001), "1e-6");
    EXPECT_EQ(format_float(0.0), "0.0");
    EXPECT_EQ(describe_string("a\"b\\\n\x1b"), R"(string "a\"b\\\n\u{1b}")");
}

TEST(JsonReader, NestingLimitBoundary) {
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(parse_json_value(nested(core::kJsonDepthLimit)));
    auto deep = parse_json_value(nested(core::kJsonDepthLimit + 1));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 129");
    // A slice cut from a deeper document meets the limit where the whole document would.
    EXPECT_TRUE(read_json_text<core::Json>(nested(core::kJsonDepthLimit - 3), 3));
    EXPECT_FALSE(read_json_text<core::Json>(nested(core::kJsonDepthLimit - 2), 3));
}

// Where an error of this reader stands, as a byte index into the text.
std::size_t error_index(std::string_view text, const std::string& error) {
    const auto at = error.rfind(" at line ");
    const auto col = error.rfind(" column ");
    if (at == std::string::npos || col == std::string::npos) return std::string::npos;
    std::size_t line = std::stoul(error.substr(at + 9, col - at - 9));
    const std::size_t column = std::stoul(error.substr(col + 8));
    std::size_t start = 0;
    while (--line > 0) start = text.find('\n', start) + 1;
    return start + column;
}

TEST(JsonReader, SkippedMembersAgainstAnIndependentReader) {
    // An ignored member is skipped however deep it nests (nothing recurses), and must still be
    // valid JSON text: its strings are held to the same rules, UTF-8 included, as read ones.
    auto nested = [](std::size_t levels, std::string_view inner = "") {
        std::string s;
        for (std::size_t i = 0; i < levels; ++i) s += i % 2 ? "{\"k\":" : "[";
        s += inner.empty() ? "1" : inner;
        for (std::size_t i = levels; i-- > 0;) s += i % 2 ? "}" : "]";
        return s;
    };
    struct Case {
        std::string member;
        bool ok;
    };
    const Case cases[] = {
        {nested(core::kJsonDepthLimit), true},
        {nested(core::kJsonDepthLimit + 1), true},
        {nested(100000), true},
        {nested(100000, "\"\\ud83d\\ude00 \xc3\xa9\""), true},
        {nested(100000).substr(0, 100000), false},                 // never closed
        {nested(3000, "\"\xff\""), false},                          // not UTF-8
        {nested(3000, "\"\xc3\""), false},                          // cut sequence
        {nested(3000, "\"\xed\xa0\x80\""), false},                 // encoded surrogate
        {nested(3000, "\"\\ud800\""), false},                      // lone surrogate escape
        {nested(3000, "\"a\tb\""), false},                          // raw control character
        {nested(3000, "\"\\x\""), false},                          // unknown escape
        {"{\"\xff\":1}", false},                                   // key not UTF-8
        {"[1,]", false},
    };
    for (const auto& c : cases) {
        const std::string text = R"({"id":1,"x":)" + c.member + "}";
        EXPECT_EQ(core::Json::accept(text), c.ok) << c.member.substr(0, 40);
        const std::string ours = error_of(text);
        EXPECT_EQ(ours == "ok", c.ok) << ours;
    }
    // Values that are read keep the limit.
    EXPECT_FALSE(parse_json_value(R"({"x":)" + nested(core::kJsonDepthLimit) + "}"));
}

TEST(JsonReader, ControlCharacterStandsWhereAnIndependentReaderPutsIt) {
    // A control character inside a string is reported at the column before it (a line feed on
    // its own line, not at the start of the next one), as standard readers do.
    const std::string texts[] = {
        "{\"id\":1,\"name\":\"a\x01\"}",
        "{\"id\":1,\"name\":\"ab\ncd\"}",
        "{\"id\":1,\n\"name\":\"\t\"}",
        "{\"id\":1,\"x\":[\"skipped\n\"]}",
        "{\"id\":1,\"x\":{\"k\x1f\":1}}",
        "{\"id\":1,\"na\x02me\":2}",
        "{\"id\":1,\n\n\"opt\":\"\x7f\x1b\"}",
    };
    for (const std::string& text : texts) {
        const std::string ours = error_of(text);
        ASSERT_EQ(ours.rfind("control character", 0), 0u) << ours;
        try {
            const auto parsed = core::Json::parse(text);
            ADD_FAILURE() << "the independent reader accepted " << text;
        } catch (const core::Json::parse_error& e) {
            // nlohmann counts the character itself in its 1-based byte position.
            EXPECT_EQ(error_index(text, ours), e.byte - 1) << ours << " / " << e.what();
        }
    }
    EXPECT_EQ(error_of("{\"id\":1,\"name\":\"ab\ncd\"}"),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 18");
}

TEST(JsonReader, ValueTreeKeepsLaterKeyAndKinds) {
    auto v = parse_json_value(R"({"b":1,"a":-2,"b":2.5,"s":"\u00e9\ud83d\ude00"})");
    ASSERT_TRUE(v) << v.error();
    EXPECT_TRUE((*v)["b"].is_number_float());
    EXPECT_EQ((*v)["b"].get<double>(), 2.5);
    EXPECT_TRUE((*v)["a"].is_number_integer());
    EXPECT_EQ((*v)["s"].get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(v->begin().key(), "a");
    EXPECT_EQ(parse_json_value("[1] 2").error(), "trailing characters at line 1 column 5");
}

}  // namespace
}  // namespace dv::data
