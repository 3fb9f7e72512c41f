#include "dv-session/commands.hpp"

#include "dv-gpu/types.hpp"
#include "dv-session/status_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dv::session {
namespace {

using K = PlainCommand::Kind;
using core::Json;

TEST(Commands, PlainTexts) {
    struct Case {
        std::string text;
        K kind;
        std::optional<double> day;
    };
    const Case cases[] = {
        {R"({"type":"farm","action":"start"})", K::FarmStart, std::nullopt},
        {R"({"type":"farm","action":"stop"})", K::FarmStop, std::nullopt},
        {R"({"type":"farm"})", K::FarmOther, std::nullopt},
        {R"({"type":"farm","action":"pause"})", K::FarmOther, std::nullopt},
        {R"({"type":"farm","action":1})", K::FarmOther, std::nullopt},
        {R"({"type":"cropDay","day":400})", K::Day, 400.0},
        {R"({"type":"seasonDay","day":0})", K::Day, 0.0},
        {R"({"type":"cropDay"})", K::Day, std::nullopt},
        {R"({"type":"cropDay","day":"x"})", K::Day, std::nullopt},
        {R"({"type":"seasonDay","day":12.5})", K::Day, 12.5},
        // The quoted word alone does not make a plain command.
        {R"({"type":"setSetting","key":"farm","value":1})", K::None, std::nullopt},
        {R"({"type":"startMode","id":"farm","opts":{}})", K::None, std::nullopt},
        // Without the quoted word the text is never read here, even when it would match.
        {R"({"type":farm})", K::None, std::nullopt},
        {R"({"type":"farm","action":"start"} trailing)", K::None, std::nullopt},
        {R"(["farm"])", K::None, std::nullopt},
        {R"({"type":5,"x":"farm"})", K::None, std::nullopt},
        {"", K::None, std::nullopt},
        {R"({"type":"pause"})", K::None, std::nullopt},
    };
    for (const Case& c : cases) {
        const PlainCommand p = read_plain_command(c.text);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        EXPECT_EQ(p.day, c.day) << c.text;
    }
}

TEST(Commands, IssuedFreeDriveTextIsAnInterfaceCommand) {
    EXPECT_EQ(read_plain_command(kFreeDriveText).kind, K::None);
    const auto parsed = UiCommand::parse(kFreeDriveText);
    ASSERT_TRUE(parsed.has_value());
    const auto* start = std::get_if<UiCommand::StartMode>(&parsed->v);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->id, "free");
    EXPECT_EQ(start->opts, (Json{{"atCurrent", true}}));
}

TEST(Commands, SeasonDayIsHeldWithinTheYear) {
    struct Case {
        double day;
        float want;
    };
    for (const Case& c : {Case{400, 366}, Case{0, 1}, Case{-5, 1}, Case{12.5, 12.5f}, Case{366, 366}, Case{1e300, 366},
                          Case{-1e300, 1}})
        EXPECT_EQ(season_day(c.day), c.want) << c.day;
}

TEST(Commands, SubtitleSetting) {
    struct Case {
        const char* value;
        bool on;
    };
    const Case cases[] = {{"true", true},  {"1", true},   {"0.5", true},  {"-2", true},  {"false", false},
                          {"0", false},    {"0.0", false}, {"\"on\"", false}, {"null", false}, {"[1]", false},
                          {"{}", false}};
    for (const Case& c : cases) EXPECT_EQ(subtitle_setting_on(Json::parse(c.value)), c.on) << c.value;
}

TEST(Commands, PauseIsRememberedAcrossTheStart) {
    const auto cmd = [](const char* text) { return *UiCommand::parse(text); };
    const UiCommand pause = cmd(R"({"type":"pause"})");
    const UiCommand resume = cmd(R"({"type":"resume"})");
    const UiCommand setting = cmd(R"({"type":"setSetting","key":"x","value":1})");
    struct Case {
        const char* what;
        const UiCommand& command;
        StartPhase phase;
        PauseMemory before, after;
    };
    const Case cases[] = {
        {"pause remembers", pause, StartPhase::Paused, {false, true}, {true, true}},
        {"resume forgets", resume, StartPhase::Driving, {true, false}, {false, false}},
        // Before the start a setting that flipped the game's flag is undone.
        {"setting before the start", setting, StartPhase::Paused, {true, false}, {true, true}},
        {"setting in the studio", setting, StartPhase::Studio, {false, true}, {false, false}},
        // Once loading has begun the game's flag is what is remembered.
        {"setting while loading", setting, StartPhase::Loading, {true, false}, {false, false}},
        {"setting while driving", setting, StartPhase::Driving, {false, true}, {true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(pause_after_command(c.command, c.phase, c.before), c.after) << c.what;
}

TEST(Commands, OutputNames) {
    using F = gpu::TextureFormat;
    struct Case {
        F format;
        const char* name;
    };
    const Case cases[] = {{F::Rgba8UnormSrgb, "Rgba8UnormSrgb"}, {F::Bgra8Unorm, "Bgra8Unorm"},
                          {F::Rgba16Float, "Rgba16Float"},       {F::Rgb10a2Unorm, "Rgb10a2Unorm"},
                          {F::Rg11b10Ufloat, "Rg11b10Ufloat"},     {F::Astc6x6UnormSrgb, "Astc6x6UnormSrgb"}};
    for (const Case& c : cases) EXPECT_EQ(texture_format_label(c.format), c.name);
    EXPECT_STREQ(display_mode_label(0), "Srgb");
    EXPECT_STREQ(display_mode_label(1), "P3");
    EXPECT_STREQ(display_mode_label(2), "HdrLinear");
    EXPECT_STREQ(display_mode_label(3), "HdrEncoded");
    EXPECT_STREQ(display_mode_label(9), "Srgb");
}

}  // namespace
}  // namespace dv::session
