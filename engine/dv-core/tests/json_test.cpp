#include "dv-core/json_read.hpp"
#include "dv-core/json_write.hpp"
#include "dv-core/num.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace dv::core {
namespace {

struct OutputCase {
    const char* what;
    Json value;
    const char* text;
};

TEST(JsonOutput, FollowsTheWritingRules) {
    const double inf = std::numeric_limits<double>::infinity();
    const OutputCase cases[] = {
        {"count stays an integer", Json(std::uint32_t{7}), "7"},
        {"negative count", Json(std::int64_t{-3}), "-3"},
        {"whole figure keeps a decimal point", json_f64(12345.0), "12345.0"},
        {"shortest form", json_f64(0.1), "0.1"},
        {"f32 widened first", json_f32(61.3f), "61.29999923706055"},
        {"f32 interval", json_f32(61.2f), "61.20000076293945"},
        {"infinity is null", json_f64(inf), "null"},
        {"nan is null", json_f32(std::nanf("")), "null"},
        {"nan written directly is null", Json(std::nan("")), "null"},
        {"tiny figure", json_f64(1.5e-7), "1.5e-7"},
        {"huge figure", json_f64(1e21), "1e21"},
        {"negative zero", json_f64(-0.0), "-0.0"},
        {"two decimals", json_dp(2.345, 2), "2.35"},
        {"half away from zero", json_dp(-0.5, 0), "-1.0"},
        {"one decimal", json_dp(0.25, 1), "0.3"},
        {"keys in byte order", Json{{"b", 1}, {"B", 2}, {"a", true}, {"_", nullptr}},
         R"({"B":2,"_":null,"a":true,"b":1})"},
        {"nested", Json{{"x", Json::array({1, json_f64(1.0), "s"})}}, R"({"x":[1,1.0,"s"]})"},
        {"escapes", Json("q\"\\\n\t\x01/é"), "\"q\\\"\\\\\\n\\t\\u0001/é\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text(c.value), c.text) << c.what;
}

TEST(JsonOutput, NumbersReadBackExactly) {
    for (double v : {0.1, 1.0 / 3.0, 1e300, -2.5e-300, 123456789.125, 5e-324}) {
        std::string text;
        append_json_number(text, v);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
}

TEST(RoundDp, HalvesGoAwayFromZero) {
    EXPECT_EQ(round_dp(0.5, 0), 1.0);
    EXPECT_EQ(round_dp(-2.5, 0), -3.0);
    EXPECT_EQ(round_dp(1.25, 1), 1.3);
    EXPECT_EQ(round_dp(-1.25, 1), -1.3);
    EXPECT_EQ(round_dp(12.3456, 3), 12.346);
}

TEST(JsonInput, ParsesOrRefuses) {
    EXPECT_TRUE(parse_json(R"({"type":"init"})"));
    EXPECT_TRUE(parse_json("[1,2]"));
    EXPECT_FALSE(parse_json("not json"));
    EXPECT_FALSE(parse_json(R"({"a":1,})"));
    EXPECT_FALSE(parse_json(""));
    // Brackets inside strings do not count as nesting.
    EXPECT_TRUE(parse_json(R"({"s":"[[[[[[\"]]"})", 2));
}

TEST(JsonInput, NestingLimitIsInclusive) {
    const auto nested = [](int depth) {
        return std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']');
    };
    EXPECT_TRUE(parse_json(nested(kJsonDepthLimit)));
    EXPECT_FALSE(parse_json(nested(kJsonDepthLimit + 1)));
    EXPECT_FALSE(parse_json(nested(1 << 20)));
}

TEST(JsonInput, WrongTypeCountsAsAbsent) {
    const Json msg = *parse_json(
        R"({"n":2.5,"i":-5,"big":1e12,"s":"text","t":true,"f":false,"z":0,"nul":null,"o":{"k":[1,2.0]}})");

    EXPECT_EQ(read_f64(msg, "n", 9), 2.5);
    EXPECT_EQ(read_f64(msg, "i", 9), -5.0);
    EXPECT_EQ(read_f64(msg, "s", 9), 9.0);
    EXPECT_EQ(read_f64(msg, "missing", 9), 9.0);
    EXPECT_EQ(read_f32(msg, "n", 0), 2.5f);

    EXPECT_EQ(read_u32(msg, "i", 60), 0u);
    EXPECT_EQ(read_u32(msg, "n", 60), 2u);
    EXPECT_EQ(read_u32(msg, "big", 60), 4294967295u);
    EXPECT_EQ(read_u32(msg, "s", 60), 60u);

    EXPECT_EQ(read_text_or(msg, "s", "d"), "text");
    EXPECT_EQ(read_text_or(msg, "n", "d"), "d");
    EXPECT_FALSE(read_text(msg, "nul"));

    EXPECT_EQ(read_json_text(msg, "o"), R"({"k":[1,2.0]})");
    EXPECT_EQ(read_json_text(msg, "missing"), "null");

    // Members of something that is not an object are all absent.
    EXPECT_EQ(read_f64(Json::array({1}), "n", 4), 4.0);
}

TEST(JsonInput, FlagsAreTrueOnlyOrFalseOnly) {
    struct Case {
        const char* msg;
        bool true_only;
        bool false_only;
    };
    const Case cases[] = {
        {R"({"on":true})", true, true},   {R"({"on":false})", false, false},
        {R"({})", false, true},           {R"({"on":null})", false, true},
        {R"({"on":0})", false, true},     {R"({"on":1})", false, true},
        {R"({"on":"false"})", false, true},
    };
    for (const auto& c : cases) {
        const Json msg = *parse_json(c.msg);
        EXPECT_EQ(read_true_only(msg, "on"), c.true_only) << c.msg;
        EXPECT_EQ(read_false_only(msg, "on"), c.false_only) << c.msg;
    }
}

}  // namespace
}  // namespace dv::core
