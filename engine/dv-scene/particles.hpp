#pragma once

#include <array>
#include <cstdint>

namespace dv::scene {

// One request for a burst of particles, as the game and its modes hand it to the effects.
struct ParticleBurst {
    std::array<float, 3> position{};  // relative to the origin
    std::array<float, 3> velocity{};  // m/s
    float position_spread = 0.0f;     // half side of the cube the particles start in
    float velocity_spread = 0.0f;     // radius of the ball added to the velocity
    float size = 0.0f;                // m
    float growth = 0.0f;              // m/s
    float life = 0.0f;                // s
    float drag = 0.0f;                // per second
    float gravity = 0.0f;             // m/s²
    float tone = 0.0f;                // colour selector of the kind
    float alpha = 0.0f;
    float ground = 0.0f;              // where the particles land
    std::uint16_t count = 0;
    std::uint8_t kind = 0;  // 0 fire, 1 smoke, 2 spark, 3 dust, 4 leaf, 5 glass, 6 chip, 7 gravel,
                            // 8 fireball, 9 flame, 10 ember, 11 shock ring
};

// An extra sprite of the frame beside the particles.
struct FxSprite {
    std::uint32_t type = 0;         // 0 scorch decal, 1 pool of light, 2 light beam, 3 tailpipe flame
    std::array<float, 3> vector{};  // beam end point or flame direction; a pool of light's alpha factor in x
    float alpha_factor = 0.0f;      // beam and flame
    float tone = 0.0f;              // flame
    float seed = 0.0f;              // flame
    std::array<float, 3> position{};
    float size = 0.0f;
    float alpha = 0.0f;
};

}  // namespace dv::scene
