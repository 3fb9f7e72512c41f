#pragma once
// Handling: the seven driving values of a car, chosen by rules from its spec and model id and
// scaled by garage upgrades; and the body sway that turns accelerations into a visual roll,
// pitch and heave.
#include "dv-vehicle/model_table.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace dv::vehicle {

struct Handling {
    double mass = 0.0;        // kg
    double accel = 0.0;       // m/s2 at full throttle from standstill
    double top_speed = 0.0;   // m/s
    double grip = 0.0;        // lateral limit = grip x 9.81
    double brake = 0.0;       // m/s2 at full brake
    double steer_rate = 0.0;  // factor on the steering speed
    double drag = 0.0;        // on the square of the planar speed (solver only)
    friend bool operator==(const Handling&, const Handling&) = default;

    Handling with_upgrades(std::uint64_t upgrades) const;
};

// Five upgrade levels packed one byte each from the lowest: engine, turbo, tyres, suspension, weight.
using CarUpgrades = std::uint64_t;

struct UpgradeLevels {
    std::uint8_t engine = 0, turbo = 0, tyres = 0, suspension = 0, weight = 0;
};

// Each of the five level bytes at most 3; bytes above the fifth dropped.
CarUpgrades clamp_upgrade_levels(CarUpgrades upgrades);
UpgradeLevels upgrade_levels(CarUpgrades upgrades);

Handling base_handling(const VehicleSpec& spec, std::string_view model_id);
std::optional<Handling> two_wheeler_handling(std::string_view model_id);

namespace handling_rows {
extern const Handling harvester, tractor, police, suv, van, estate, hatch, sedan, sport, polo;
}

struct BodySway {
    double freq = 0.0;        // Hz
    double damping = 0.0;     // ratio
    double roll_gain = 0.0;   // rad per g lateral
    double pitch_gain = 0.0;  // rad per g longitudinal
    double roll = 0.0, pitch = 0.0, heave = 0.0;
    double roll_rate = 0.0, pitch_rate = 0.0, heave_rate = 0.0;
    double last_speed = 0.0, last_heading = 0.0;
    bool primed = false;

    static BodySway for_handling(const Handling& h);
    void step(double dt, double lat, double lon, double vert);
    void feed_speed_heading(double dt, double speed, double heading);
};

}  // namespace dv::vehicle
