#pragma once
// Free roam with police: the game's default mode. Only its identity is in the engine so far;
// every operation that needs the police system refuses loudly.
#include "dv-game/game/mode.hpp"

#include <cstdint>

namespace dv::game {

struct Pursuit final : GameMode {
    std::uint64_t seed = 0;
    bool phone = false;

    static Pursuit make(std::uint64_t seed, bool phone);

    std::string id() const override { return "free"; }
    void start(ModeCtx& ctx) override;
    void restart(ModeCtx& ctx) override;
    void update(ModeCtx& ctx, double dt) override;
    Pursuit* as_pursuit() override { return this; }
};

}  // namespace dv::game
