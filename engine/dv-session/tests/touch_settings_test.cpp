#include "dv-session/touch_settings.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace dv::session {
namespace {

TEST(TouchSettingsParse, EmptyObjectAndEmptyArrayGiveTheDefaults) {
    EXPECT_EQ(TouchSettings::parse("{}"), TouchSettings{});
    EXPECT_EQ(TouchSettings::parse(" [] \n"), TouchSettings{});
}

struct RangeCase {
    const char* text;
    std::function<float(const TouchSettings&)> field;
    float want;
};

TEST(TouchSettingsParse, FiguresAreHeldWithinTheirRanges) {
    const RangeCase cases[] = {
        {R"({"steer_sensitivity": 5})", &TouchSettings::steer_sensitivity, 2.0f},
        {R"({"steer_sensitivity": 0.1})", &TouchSettings::steer_sensitivity, 0.5f},
        {R"({"auto_centre": 1})", &TouchSettings::auto_centre, 4.0f},
        {R"({"auto_centre": 31})", &TouchSettings::auto_centre, 30.0f},
        {R"({"haptic_strength": -1})", &TouchSettings::haptic_strength, 0.0f},
        {R"({"tilt_lock_deg": 1e39})", &TouchSettings::tilt_lock_deg, 15.0f},
        {R"({"tilt_lock_deg": -1e39})", &TouchSettings::tilt_lock_deg, 15.0f},
        {R"({"speed_damping": 0.25})", &TouchSettings::speed_damping, 0.25f},
        {R"({"speed_damping": 2})", &TouchSettings::speed_damping, 1.0f},
        {R"({"tilt_sensitivity": 1e300})", &TouchSettings::tilt_sensitivity, 1.0f},
        {R"({"tilt_sensitivity": 1.5})", &TouchSettings::tilt_sensitivity, 1.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = TouchSettings::parse(c.text);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(c.field(*got), c.want);
    }
}

TEST(TouchSettingsParse, AnyInvalidMemberRefusesTheWholeText) {
    const char* refused[] = {
        R"({"scheme": "Buttons", "tilt": true})",
        R"({"scheme": 1})",
        R"({"steer_feel": "medium"})",
        R"({"haptics": 1})",
        R"({"haptics": null})",
        R"({"tilt": true, "tilt": false})",
        R"({"auto_centre": "12"})",
        R"({"auto_centre": 12} x)",
        R"(["swipe","normal",1,0.5,12,false,true,true,true,false,1,15,false,true,0.8,false,false,"extra"])",
        R"("swipe")",
        "",
        "{",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(TouchSettings::parse(text).has_value());
    }
}

TEST(TouchSettingsParse, OtherKeysAreLeftToTheirOwnReaders) {
    const auto got = TouchSettings::parse(R"({"camera_view":"chase","nitro_per_tap":true,"scheme":"buttons"})");
    ASSERT_TRUE(got.has_value());
    TouchSettings want;
    want.nitro_per_tap = true;
    want.scheme = TouchScheme::Buttons;
    EXPECT_EQ(*got, want);
}

TEST(TouchSettingsParse, ArrayFormFillsFieldsInOrderAndDefaultsTheRest) {
    const auto got = TouchSettings::parse(R"(["buttons","high",9,0.25])");
    ASSERT_TRUE(got.has_value());
    TouchSettings want;
    want.scheme = TouchScheme::Buttons;
    want.steer_feel = SteerFeel::High;
    want.steer_sensitivity = 2.0f;
    want.speed_damping = 0.25f;
    EXPECT_EQ(*got, want);
}

TEST(OnboardingRecord, ReadsValidRecordsAndRestartsOnAnythingElse) {
    Onboarding full{7, 1, 2, 3, 4, true, 5};
    EXPECT_EQ(Onboarding::parse(full.text()), full);
    EXPECT_EQ(full.text(), R"({"sessions":7,"gas":1,"brake":2,"steer":3,"nitro":4,"overlay_done":true,"step":5})");
    EXPECT_EQ(Onboarding::parse(R"([3,1])"), (Onboarding{3, 1, 0, 0, 0, false, 0}));
    EXPECT_EQ(Onboarding::parse(R"({"step":255,"other":[1]})"), (Onboarding{0, 0, 0, 0, 0, false, 255}));

    const char* reset[] = {
        R"({"sessions":3,"step":300})",
        R"({"sessions":-1})",
        R"({"sessions":4294967296})",
        R"({"sessions":1.5})",
        R"({"overlay_done":1})",
        R"({"gas":1,"gas":2})",
        "not json",
        "",
    };
    for (const char* text : reset) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Onboarding::parse(text), Onboarding{});
    }
}

}  // namespace
}  // namespace dv::session
