#pragma once
// Follows the loud continuous sounds of play, the sirens and the player's horn: switches the
// matching looping sounds and the horn of the audio engine on and off, and records a transition
// whenever the summary level changes.
#include "dv-audio/request.hpp"
#include "dv-core/fsm.hpp"
#include "dv-core/json_write.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace dv::audio {
class AudioEngine;
}

namespace dv::session {

// Index = 2 x (a siren on) + (horn on).
enum class SoundLevel : std::uint8_t { Quiet = 0, Horn = 1, Sirens = 2, Both = 3 };
const char* fsm_state_name(SoundLevel level);

struct SoundMachine {
    // Switched-on siren sources; removal moves the last id into the gap, so the order shifts.
    std::vector<std::uint32_t> sirens;
    core::Fsm<SoundLevel> fsm{"sound", SoundLevel::Quiet};
    bool horn = false;  // as last sent

    SoundMachine();

    SoundLevel level() const;

    // Once per frame, the caller holding the engine's lock: this frame's sounding siren ids, the
    // horn control and the start machine's clock.
    void update(std::span<const std::uint32_t> siren_ids, bool horn_on, double now, audio::AudioEngine& engine);
    // The same, handing each request to `send` in the order the engine would get them.
    template <class Send>
    void update_with(std::span<const std::uint32_t> siren_ids, bool horn_on, double now, Send&& send);

    core::Json status_json() const;
};

template <class Send>
void SoundMachine::update_with(std::span<const std::uint32_t> siren_ids, bool horn_on, double now, Send&& send) {
    const auto contains = [](std::span<const std::uint32_t> list, std::uint32_t id) {
        for (const std::uint32_t x : list)
            if (x == id) return true;
        return false;
    };
    for (std::size_t i = 0; i < sirens.size();) {
        if (contains(siren_ids, sirens[i])) {
            ++i;
            continue;
        }
        send(audio::AudioRequest{audio::request::LoopOn{sirens[i], false}});
        sirens[i] = sirens.back();
        sirens.pop_back();
    }
    for (const std::uint32_t id : siren_ids) {
        if (contains(sirens, id)) continue;
        send(audio::AudioRequest{audio::request::LoopOn{id, true}});
        sirens.push_back(id);
    }
    if (horn_on != horn) {
        send(audio::AudioRequest{audio::request::HornHeld{horn_on}});
        horn = horn_on;
    }
    // The machine still holds the entry level, so only a change of level name is recorded.
    fsm.go(level(), "levels", now);
}

}  // namespace dv::session
