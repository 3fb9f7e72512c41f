#pragma once
// Climb-out: a floating amphibious car driving at a bank is carried over the water's edge in a
// short scripted move and put down on the landing spot with a forward speed.
#include "dv-core/result.hpp"
#include "dv-world/world_query.hpp"

#include <array>

namespace dv::vehicle {

struct Vehicle;

struct ClimbLanding {
    double x = 0.0, z = 0.0;  // landing point
    double ground = 0.0;      // ground height there
    double heading = 0.0;
    double speed = 0.0;
    double bank = 0.0;        // bank height of the top
    double edge = 0.0;        // distance from the pose point to the first dry sample
};

// The landing a floating car may climb to, or the reason it may not ("no edge", "deck", ...).
Result<ClimbLanding> check_climb_out_landing(const Vehicle& v, const world::WorldQuery& q, bool relaxed);

struct ClimbPlan {
    double start_x = 0.0, start_y = 0.0, start_z = 0.0;
    double front = 0.0;  // the spec's front end
    ClimbLanding landing;
    double phase_one = 0.0;
    double total = 0.0;
    double spare_a = 0.0, spare_b = 0.0;
    double elapsed = 0.0;
    double last_step = 0.0;

    static ClimbPlan make(std::array<double, 3> start, double front, const ClimbLanding& landing);
    // (x, y, z, pitch) at time t of the move.
    std::array<double, 4> at(double t) const;
};

// Whether a contact with normal n at (x, y, z) is a bank the car may climb.
bool bank_ahead(const world::WorldQuery& q, bool mode, double reference, double x, double y, double z,
                const std::array<float, 3>& normal);

}  // namespace dv::vehicle
