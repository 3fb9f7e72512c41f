#include "dv-game/game/store.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace dv::game {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(StoredInt, ReadsAsDecimalCutTowardZeroAndSaturates) {
    const struct {
        const char* text;
        std::int64_t want;
    } cases[] = {
        {"42", 42},        {" 42 ", 42},     {"\t42\n", 42},      {"12.9", 12},     {"-12.9", -12},
        {"-3", -3},        {"+7", 7},        {"1e300", kMax},     {"-1e300", kMin}, {"1e400", kMax},
        {"-1e400", kMin},  {"1e-400", 0},    {".5", 0},           {"3.", 3},        {"2.5e1", 25},
        {"inf", 0},        {"-inf", 0},      {"infinity", 0},     {"NaN", 0},       {"abc", 0},
        {"", 0},           {"   ", 0},       {"12abc", 0},        {"4 2", 0},       {"0x10", 0},
        {"++1", 0},        {"+-1", 0},       {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},       {"-9223372036854775808", kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_stored_int(c.text), c.want) << '"' << c.text << '"';
}

TEST(BoatProfile, MembersAndDefaults) {
    const struct {
        const char* text;
        bool parses;
        const char* boat;
        const char* paint;  // null: no paint
    } cases[] = {
        {R"({"boat":"sloep","paint":"coral"})", true, "sloep", "coral"},
        {R"({"paint":"coral"})", true, "kobbel", "coral"},
        {R"({"boat":7,"paint":3})", true, "kobbel", nullptr},
        {R"({})", true, "kobbel", nullptr},
        {R"([1,2])", true, "kobbel", nullptr},
        {"not json", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {R"({"boat":"sloep")", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto got = parse_boat_profile(c.text);
        ASSERT_EQ(got.has_value(), c.parses) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->boat, c.boat) << c.text;
        EXPECT_EQ(got->paint.has_value(), c.paint != nullptr) << c.text;
        if (c.paint && got->paint) {
            EXPECT_EQ(*got->paint, c.paint);
        }
    }
}

}  // namespace
}  // namespace dv::game
