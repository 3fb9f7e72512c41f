#pragma once
// The per-frame render record of one vehicle: pose, wheel state, animation channels, colour,
// light state and identity. It holds no references, so a frame's list can be copied and kept.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace dv::scene {

// Bits of `VehicleInstance::flags`.
namespace VehicleFlags {
inline constexpr std::uint8_t BRAKE = 0x01;
inline constexpr std::uint8_t LAMPS = 0x02;
inline constexpr std::uint8_t LIGHT_BAR = 0x04;
inline constexpr std::uint8_t WRECK = 0x08;
inline constexpr std::uint8_t HAZARD = 0x10;
inline constexpr std::uint8_t AMBIENT = 0x20;
inline constexpr std::uint8_t REVERSE = 0x40;
}  // namespace VehicleFlags

// The replay ghost's id.
inline constexpr std::uint32_t GHOST_ID = 900000;

struct VehicleInstance {
    std::array<float, 4> rotation{0.0f, 0.0f, 0.0f, 1.0f};  // unit quaternion (x, y, z, w)
    std::array<float, 3> position{};                       // world frame of the camera position
    std::array<float, 4> wheel_spin{};                     // rad about each axle, unbounded
    std::array<float, 4> suspension{0.32f, 0.32f, 0.32f, 0.32f};  // m; 0.32 at rest
    std::array<float, 4> tyre_inflation{1.0f, 1.0f, 1.0f, 1.0f};  // 1 full, lower squashes the wheel
    std::array<float, 4> articulation{};                          // work rig and rider channels x, y, z, w
    std::array<float, 2> steer{};  // rad, positive left: wheel 0, then every other steered wheel
    std::uint32_t id = 0;
    std::array<float, 3> color{};  // paint, each 0..1
    float damage = 0.0f;           // 0..1
    float roll = 0.0f, pitch = 0.0f, lift = 0.0f;
    std::array<std::uint8_t, 4> wheel_contact{};
    std::uint32_t signal_mode = 0;  // 0 none, 1 `signal` valid, 2 replay ghost
    float signal = 0.0f;            // >= 0 beacon clock, < 0 a fade (visible share = -signal)
    std::uint16_t model = 0;        // index in the renderer's fleet
    std::uint8_t flags = 0;         // VehicleFlags

    // The share of the vehicle drawn see-through; above 0 marks it as a ghost.
    static float ghost_alpha(const VehicleInstance& v) {
        if (v.id == GHOST_ID) return 0.42f;
        if (v.signal_mode == 1 && v.signal < 0.0f) return std::min(-v.signal, 1.0f);
        return 0.0f;
    }

    friend bool operator==(const VehicleInstance&, const VehicleInstance&) = default;
};

// Two values in -1..1 carried by one channel: 1000 + round((a + 1) 100) + (b + 1) 0.49.
struct PairedParam {
    bool present = false;
    float first = 0.0f, second = 0.0f;
};

inline PairedParam unpack_paired_param(float v) {
    if (!(v >= 1000.0f && v < 1202.0f)) return {};
    const float n = std::floor(v - 1000.0f);
    return {true, n / 100.0f - 1.0f, std::clamp((v - 1000.0f - n) / 0.49f - 1.0f, -1.0f, 1.0f)};
}

}  // namespace dv::scene
