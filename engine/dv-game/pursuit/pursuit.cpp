#include "dv-game/pursuit/pursuit.hpp"

#include <stdexcept>

namespace dv::game {

Pursuit Pursuit::make(std::uint64_t seed, bool phone) {
    Pursuit p;
    p.seed = seed;
    p.phone = phone;
    return p;
}

void Pursuit::start(ModeCtx&) { throw std::logic_error("Pursuit::start: the police system is not built"); }
void Pursuit::restart(ModeCtx&) { throw std::logic_error("Pursuit::restart: the police system is not built"); }
void Pursuit::update(ModeCtx&, double) { throw std::logic_error("Pursuit::update: the police system is not built"); }

}  // namespace dv::game
