#include "dv-session/view.hpp"

#include "transitions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv::session {
namespace {

using test::listen_to_transitions;
using test::seen_transitions;

TEST(ViewMachine, FreshMachineShowsTheMenu) {
    const ViewMachine v;
    EXPECT_EQ(core::json_text(v.status_json()),
              R"({"bits":{"camera":false,"dusk":false,"hud":false,"studio":false},"from":"Menu","since":0.0,"state":"Menu","why":""})");
}

TEST(ViewMachine, StateFromTheBits) {
    struct Case {
        ViewBits bits;
        const char* name;
    };
    const Case cases[] = {
        {{}, "Menu"},
        {{.camera = true}, "Flyover"},
        {{.camera = true, .studio = true}, "Studio"},
        {{.started = true}, "Drive"},
        {{.started = true, .camera = true}, "Camera"},
        {{.started = true, .paused = true, .camera = true}, "PauseMenu"},
        {{.started = true, .studio = true, .dusk = true, .hud = true}, "Drive"},
        {{.dusk = true, .hud = true}, "Menu"},
    };
    for (const Case& c : cases) EXPECT_STREQ(fsm_state_name(derive_view_state(c.bits)), c.name) << c.name;
    EXPECT_EQ(derive_view_state({.started = true, .paused = true, .studio = true}),
              (ViewState{ViewState::Kind::PauseMenu, true}));
}

TEST(ViewMachine, TransitionsAndTheirReasons) {
    struct Step {
        ViewBits bits;
        const char* state;
        const char* why;  // nullptr: nothing recorded
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"studio then fly-over before the start",
         {{{.camera = true, .studio = true}, "Studio", "studio"}, {{.camera = true}, "Flyover", "studio"}}},
        {"camera on before the start", {{{.camera = true}, "Flyover", "camera"}}},
        {"paused with a camera, then resumed",
         {{{.started = true, .paused = true, .camera = true}, "PauseMenu", "start"},
          {{.started = true, .camera = true}, "Camera", "resume"}}},
        {"start and pause in one frame", {{{.started = true, .paused = true}, "PauseMenu", "start"}}},
        {"pause during play", {{{.started = true}, "Drive", "start"}, {{.started = true, .paused = true}, "PauseMenu", "pause"}}},
        {"camera on while paused records nothing",
         {{{.started = true, .paused = true}, "PauseMenu", "start"},
          {{.started = true, .paused = true, .camera = true}, "PauseMenu", nullptr}}},
        {"showroom toggled while paused records nothing",
         {{{.started = true, .paused = true}, "PauseMenu", "start"},
          {{.started = true, .paused = true, .studio = true}, "PauseMenu", nullptr}}},
        {"only dusk and hud change", {{{.dusk = true}, "Menu", nullptr}, {{.hud = true}, "Menu", nullptr}}},
    };
    for (const Case& c : cases) {
        ViewMachine v;
        double now = 0.0;
        for (const Step& s : c.steps) {
            const std::uint32_t before = v.fsm.transitions;
            const ViewState got = v.update(s.bits, now += 1.0);
            EXPECT_STREQ(fsm_state_name(got), s.state) << c.what;
            EXPECT_STREQ(v.fsm.state, s.state) << c.what;
            EXPECT_EQ(v.state(), got) << c.what;
            EXPECT_EQ(v.bits, s.bits) << c.what;
            if (s.why) {
                EXPECT_EQ(v.fsm.transitions, before + 1) << c.what;
                EXPECT_STREQ(v.fsm.why, s.why) << c.what;
                EXPECT_EQ(v.fsm.since, now) << c.what;
            } else {
                EXPECT_EQ(v.fsm.transitions, before) << c.what;
            }
        }
    }
}

TEST(ViewMachine, CarriedShowroomBitChangesSilentlyAndStatusShowsTheBits) {
    listen_to_transitions();
    ViewMachine v;
    v.update({.started = true, .paused = true}, 1.0);
    v.update({.started = true, .paused = true, .studio = true, .dusk = true}, 2.0);
    EXPECT_TRUE(v.state().studio);
    EXPECT_EQ(seen_transitions(), (std::vector<std::string>{"view: Menu -> PauseMenu (start) @1"}));
    EXPECT_EQ(core::json_text(v.status_json()),
              R"({"bits":{"camera":false,"dusk":true,"hud":false,"studio":true},"from":"Menu","since":1.0,"state":"PauseMenu","why":"start"})");
}

}  // namespace
}  // namespace dv::session
