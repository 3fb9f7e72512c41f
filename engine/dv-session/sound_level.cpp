#include "dv-session/sound_level.hpp"

#include "dv-audio/engine.hpp"

namespace dv::session {

namespace {
// Room for the usual handful of sirens without growing in the first chase.
constexpr std::size_t kSirenRoom = 8;
}  // namespace

const char* fsm_state_name(SoundLevel level) {
    switch (level) {
        case SoundLevel::Quiet: return "Quiet";
        case SoundLevel::Horn: return "Horn";
        case SoundLevel::Sirens: return "Sirens";
        case SoundLevel::Both: return "Both";
    }
    return "Quiet";
}

SoundMachine::SoundMachine() { sirens.reserve(kSirenRoom); }

SoundLevel SoundMachine::level() const {
    return static_cast<SoundLevel>((sirens.empty() ? 0 : 2) + (horn ? 1 : 0));
}

void SoundMachine::update(std::span<const std::uint32_t> siren_ids, bool horn_on, double now,
                          audio::AudioEngine& engine) {
    update_with(siren_ids, horn_on, now, [&engine](const audio::AudioRequest& r) { engine.request(r); });
}

core::Json SoundMachine::status_json() const {
    core::Json out = fsm.status_json();
    out["sirens"] = static_cast<std::uint64_t>(sirens.size());
    out["horn"] = horn;
    return out;
}

}  // namespace dv::session
