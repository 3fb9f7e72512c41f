#pragma once
// How a new session gets from loading to driving: wait for the world and the first vehicle models,
// run the game for a short warm-up in which the renderer probes the lower quality levels, then hold
// until the player starts. Pause and the showroom are tracked here too.
#include "dv-core/fsm.hpp"
#include "dv-core/json_write.hpp"

#include <cstdint>

namespace dv::session {

// Values are the phase numbers the status and the showroom use; 0 and 1 share one state name.
enum class StartPhase : std::uint8_t {
    Paused = 0,
    Studio = 1,  // paused with the showroom open
    Loading = 2,
    WarmWait = 3,
    WarmRun = 4,
    Ready = 5,
    Driving = 6,
};
const char* fsm_state_name(StartPhase phase);

inline constexpr std::uint8_t kNoLevel = 255;

// What the session update gathers for one start-up frame.
struct StartInput {
    float frame_ms = 0.0f;
    std::uint8_t base_level = 2;  // quality level without the warm-up override; 0 under a power cut
    bool world_in = false;        // world running and the chunk ring around the player ready
    bool models_ready = false;    // fast start has visited every fleet model
    bool content_idle = false;    // no content request waiting or running
    bool fast = false;            // fast-start switch
};

struct StartStep {
    bool began = false;
    bool finished = false;
    std::uint8_t probe = kNoLevel;  // quality level to draw this frame at

    friend bool operator==(const StartStep&, const StartStep&) = default;
};

struct StartResume {
    bool during_start_up = false;
    std::uint8_t restore = kNoLevel;  // quality level the warm-up probe left to put back

    friend bool operator==(const StartResume&, const StartResume&) = default;
};

struct StartMachine {
    core::Fsm<StartPhase> fsm{"start", StartPhase::Loading};
    // Run-frame window of the last warm-up's probes; a resume inside it restores the level.
    std::uint32_t warm_lo = 20;
    std::uint32_t warm_hi = 24;
    double clock = 0.0;  // the session's machine clock, seconds; the update adds each time step
    // Since start-up began, warm-up run included; never reset.
    std::uint32_t wait_frames = 0;
    float wait_ms = 0.0f;
    std::uint32_t run_frames = 0;
    float run_ms = 0.0f;
    std::uint8_t restore_level = 2;
    bool paused = false;
    // The game's pause flag to keep; the session's command handling writes it too.
    bool game_paused = false;
    bool started = false;

    StartPhase phase() const { return fsm.current; }
    bool starting_up() const;  // phases 2 to 4

    // A change of state name is a recorded transition at `clock`; 0 and 1 change silently.
    void enter(StartPhase next, const char* why);
    // One start-up frame; outside phases 2 to 4 it does nothing.
    StartStep update(const StartInput& in);
    StartResume set_paused(bool on);
    // The showroom writes the phase directly while paused: 1 open, 0 closed.
    void set_studio(bool open);
    core::Json status_json() const;
};

}  // namespace dv::session
