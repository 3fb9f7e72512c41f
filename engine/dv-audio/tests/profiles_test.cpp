#include "dv-audio/profiles.hpp"
#include "dv-audio/request.hpp"

#include <gtest/gtest.h>

namespace dv::audio {
namespace {

TEST(EngineProfiles, ModelIdMapping) {
    struct Case {
        const char* id;
        std::uint16_t profile;
    } cases[] = {
        {"tractor_claas", 5}, {"Tractor_claas", 2}, {"police", 2}, {"police_fast", 6}, {"police_unmarked", 1},
        {"venta_e4", 0}, {"venta_e2", 7}, {"venta_e9", 2}, {"gti", 2}, {"harvester", 5}, {"brommer", 10},
        {"vw_touran", 3}, {"rival_01_axel_r", 9}, {"averdam_740", 6}, {"tow_wrecker_old", 4}, {"rezevav_170", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_profile_index(c.id), c.profile) << c.id;
    EXPECT_FALSE(parse_engine_profile("gti"));
    EXPECT_EQ(engine_profile(42).name, "moto");
    EXPECT_FALSE(model_has_engine("bicycle"));
    EXPECT_TRUE(model_has_engine("bicycles"));
    EXPECT_TRUE(model_has_engine(""));
}

TEST(EngineProfiles, ExhaustOutlets) {
    auto o = exhaust_outlets(1.8, 0.33, -2.16);
    EXPECT_FLOAT_EQ(o[1].x, 0.54f);
    EXPECT_FLOAT_EQ(o[0].x, -0.54f);
    EXPECT_FLOAT_EQ(o[1].y, 0.3135f);
    EXPECT_FLOAT_EQ(o[1].z, -2.13f);
    EXPECT_FLOAT_EQ(exhaust_outlets(2.2, 0.33, 0)[1].x, 0.55f);
    EXPECT_FLOAT_EQ(exhaust_outlets(1.8, 0.45, 0)[1].y, 0.34f);
    EXPECT_EQ(vehicle_spec_field_of_key("wheels"), 21u);
    EXPECT_FALSE(vehicle_spec_field_of_key("colour"));
}

TEST(ListenerPan, BearingAndDoppler) {
    Listener l;
    EXPECT_EQ(listener_pan(l, {10, 0, 0}), 1.0f);
    EXPECT_EQ(listener_pan(l, {0, 0, -10}), 0.0f);
    EXPECT_EQ(listener_pan(l, {0.0005f, 0, 0}), 0.0f);
    Listener up;
    up.forward = {0, 1, 0};
    EXPECT_EQ(listener_right(up).x, 1.0f);

    EXPECT_EQ(doppler_factor(l, {0, 0, -100}, {0, 0, 343}), 1.25f);
    EXPECT_EQ(doppler_factor(l, {0, 0, -100}, {0, 0, 400}), 1.25f);
    EXPECT_NEAR(doppler_factor(l, {0, 0, -100}, {0, 0, 50}), 343.0f / 293.0f, 1e-5f);
    EXPECT_EQ(doppler_factor(l, {0, 0, -100}, {0, 0, -100}), 0.8f);
    EXPECT_EQ(horizontal_doppler(l, {0, 50, 0}, {0, 30, 0}), 1.0f);
    const auto [gl, gr] = pan_gains(0.0f);
    EXPECT_NEAR(gl, 0.70710677f, 1e-6f);
    EXPECT_NEAR(gr, 0.70710677f, 1e-6f);
}

TEST(AudioFileRequests, RepeatsBackoffAndForget) {
    AudioFileRequests b(20.0, 60.0);
    EXPECT_TRUE(b.should_request("a", 0.0));
    EXPECT_FALSE(b.should_request("a", 10.0));
    b.mark_requested("a", 5.0);
    EXPECT_EQ(b.repeats, 1u);
    b.mark_failed("a", 6.0);
    EXPECT_EQ(b.status("a"), std::make_pair(std::uint64_t{1}, 66.0));
    b.mark_requested("a", 7.0);  // a failed entry does not count a repeat
    EXPECT_EQ(b.repeats, 1u);
    b.mark_failed("a", 7.0);
    EXPECT_FALSE(b.should_request("a", 66.9));
    EXPECT_TRUE(b.should_request("a", 67.0));
    b.should_request("b", 0.0);
    b.forget("a");
    EXPECT_EQ(b.status("a").first, 2u);
    EXPECT_EQ(b.find("b"), 0u);
    b.forget("zzz");
}

}  // namespace
}  // namespace dv::audio
