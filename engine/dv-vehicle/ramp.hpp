#pragma once
// The measuring pieces of ramp jumps and wall handling: flight time from speed and lip height,
// the per-wheel lip detector, terrain and physics probes, and the wall assist and velocity shapers.
#include "dv-physics/physics.hpp"
#include "dv-vehicle/vehicle.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace dv::vehicle {

struct RampJumpTuning {
    double min_speed = 25.0 / 3.6;
    double full_speed = 50.0 / 3.6;
    double ref_rise = 0.15;
    double gain = 0.1;
    double speed_exp = 0.6;
    double rise_exp = 0.5;
    double max_time = 0.2;
    double min_time = 0.07;
    double pitch_kick = 0.0;
    double pitch_cap = 0.0;
    double min_factor = 0.25;

    static RampJumpTuning arcade();
    static RampJumpTuning solver();

    double flight_time_raw(double speed, double rise) const;
    double flight_time(double speed, double factor, double rise) const;
};

// (detected, rise) for one wheel's contact height this tick.
std::pair<bool, double> update_lip(RampLipDetector& d, double height, double dt, bool active);

// Ground height at (x, z); negative infinity where nothing is hit.
using GroundSampler = std::function<double(double, double)>;

double ramp_shape_factor(const GroundSampler& ground, double x, double z, double dx, double dz, double top, double rise);
std::pair<bool, double> rising_ground_ahead(const GroundSampler& ground, double x, double z, double dx, double dz,
                                            double base, double reach);
bool obstacle_fan_ahead(const physics::Physics& world, double origin_x, double origin_z, double x, double z,
                        double base_y, double dx, double dz, double half_width, double row_a, double row_b,
                        double nearest, double farthest);
std::pair<bool, double> ground_height_below(const physics::Physics& world, double origin_x, double origin_z, double x,
                                            double y, double z, double reach);

// A wall contact of the player body as the game copies it in (world frame).
struct WallContactFull {
    double nx = 0.0, ny = 0.0, nz = 0.0;
    double px = 0.0, py = 0.0, pz = 0.0;
};

std::optional<std::pair<double, double>> wall_contact_normal(const WallContactFull& c, double x, double y, double z);

struct EdgeAssist {
    double normal_x = 0.0, normal_z = 0.0;
    double anchor_x = 0.0, anchor_z = 0.0;
    std::int16_t countdown = 0;
    std::uint8_t fast = 0;

    std::optional<std::pair<double, double>> update(std::optional<std::pair<double, double>> normal, double x, double z,
                                                    double heading, double steer, double throttle, double speed);
};

double wall_slide(const std::optional<WallContactFull>& c, double x, double y, double z, double& vx, double& vz);
void wall_push_shaping(double nx, double nz, double& vx, double& vz, bool fast);
bool facing_wall(double nx, double nz, double heading, double steer);

}  // namespace dv::vehicle
