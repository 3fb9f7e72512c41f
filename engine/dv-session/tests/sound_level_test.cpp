#include "dv-session/sound_level.hpp"

#include "dv-audio/engine.hpp"
#include "transitions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dv::session {
namespace {

using test::listen_to_transitions;
using test::seen_transitions;

std::string describe(const audio::AudioRequest& r) {
    if (const auto* loop = std::get_if<audio::request::LoopOn>(&r))
        return std::to_string(loop->id) + (loop->on ? " on" : " off");
    if (const auto* horn = std::get_if<audio::request::HornHeld>(&r)) return horn->on ? "horn on" : "horn off";
    return "other";
}

struct Frame {
    std::vector<std::uint32_t> sirens;
    bool horn = false;
};

// The requests each frame sends and the machine's state after it.
struct Expect {
    std::vector<std::string> sent;
    const char* state;
};

TEST(SoundMachine, FreshMachineIsQuiet) {
    const SoundMachine m;
    EXPECT_EQ(core::json_text(m.status_json()),
              R"({"from":"Quiet","horn":false,"since":0.0,"sirens":0,"state":"Quiet","why":""})");
}

TEST(SoundMachine, SwitchesOnlyWhatChangedAndRecordsLevelChanges) {
    struct Case {
        const char* what;
        std::vector<std::pair<Frame, Expect>> frames;
        std::vector<std::uint32_t> left;
    };
    const Case cases[] = {
        {"same sirens in another order",
         {{{{1, 2, 3}}, {{"1 on", "2 on", "3 on"}, "Sirens"}}, {{{3, 1, 2}}, {{}, "Sirens"}}},
         {1, 2, 3}},
        {"one siren replaces another", {{{{7}}, {{"7 on"}, "Sirens"}}, {{{8}}, {{"7 off", "8 on"}, "Sirens"}}}, {8}},
        {"an id given twice is switched on once",
         {{{{5, 5}}, {{"5 on"}, "Sirens"}}, {{{5}}, {{}, "Sirens"}}},
         {5}},
        {"horn on, then off", {{{{}, true}, {{"horn on"}, "Horn"}}, {{{}, false}, {{"horn off"}, "Quiet"}}}, {}},
        {"sirens and horn start together", {{{{4}, true}, {{"4 on", "horn on"}, "Both"}}}, {4}},
        {"the last siren leaves as the horn starts",
         {{{{6}}, {{"6 on"}, "Sirens"}}, {{{}, true}, {{"6 off", "horn on"}, "Horn"}}},
         {}},
        // Removal moves the last id into the gap before new ids are appended.
        {"offs in walk order, ons in given order",
         {{{{1, 2, 3, 4}}, {{"1 on", "2 on", "3 on", "4 on"}, "Sirens"}},
          {{{3, 9, 1}}, {{"2 off", "4 off", "9 on"}, "Sirens"}}},
         {1, 3, 9}},
    };
    for (const Case& c : cases) {
        SoundMachine m;
        for (const auto& [frame, expect] : c.frames) {
            std::vector<std::string> sent;
            m.update_with(frame.sirens, frame.horn, 1.0, [&](const audio::AudioRequest& r) { sent.push_back(describe(r)); });
            EXPECT_EQ(sent, expect.sent) << c.what;
            EXPECT_STREQ(m.fsm.state, expect.state) << c.what;
        }
        EXPECT_EQ(m.sirens, c.left) << c.what;
    }
}

TEST(SoundMachine, TransitionsCarryTheClockAndReachTheListener) {
    listen_to_transitions();
    SoundMachine m;
    const auto ignore = [](const audio::AudioRequest&) {};
    m.update_with({}, true, 12.0, ignore);
    m.update_with({}, false, 13.0, ignore);
    const std::uint32_t two[] = {2};
    m.update_with(two, false, 14.0, ignore);
    m.update_with(two, false, 15.0, ignore);
    EXPECT_EQ(m.fsm.transitions, 3u);
    EXPECT_EQ(seen_transitions(),
              (std::vector<std::string>{"sound: Quiet -> Horn (levels) @12", "sound: Horn -> Quiet (levels) @13",
                                        "sound: Quiet -> Sirens (levels) @14"}));
    EXPECT_EQ(core::json_text(m.status_json()),
              R"({"from":"Quiet","horn":false,"since":14.0,"sirens":1,"state":"Sirens","why":"levels"})");
}

TEST(SoundMachine, DrivesTheAudioEngine) {
    audio::AudioEngine engine(audio::AudioConfig{});
    SoundMachine m;
    const std::uint32_t first[] = {11, 12, 13};
    m.update(first, true, 0.0, engine);
    EXPECT_EQ(engine.active_loops(), (std::vector<std::uint32_t>{11, 12, 13}));
    const std::uint32_t second[] = {13, 14};
    m.update(second, false, 0.1, engine);
    EXPECT_EQ(engine.active_loops(), (std::vector<std::uint32_t>{13, 14}));
    EXPECT_EQ(m.sirens, (std::vector<std::uint32_t>{13, 14}));
}

}  // namespace
}  // namespace dv::session
