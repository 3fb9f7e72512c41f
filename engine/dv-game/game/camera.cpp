#include "dv-game/game/camera.hpp"

namespace dv::game {

GameCamera GameCamera::make(std::uint64_t seed) {
    GameCamera c;
    c.rng = core::Pcg32::make(seed, kShakeStream);
    return c;
}

std::string_view GameCamera::cycle_view() {
    switch (view) {
        case 0: view = 4; break;  // follow -> close
        case 4: view = 5; break;  // close -> hood
        case 5: view = 2; break;  // hood -> bumper
        default: view = 0; break; // bumper, far and top -> follow
    }
    return view_key();
}

bool GameCamera::select_view(std::string_view key) {
    for (std::uint8_t i = 0; i < kCameraViews.size(); ++i) {
        if (kCameraViews[i].key == key) {
            view = i;
            return true;
        }
    }
    return false;
}

}  // namespace dv::game
