#pragma once
// Ground probes and the follow-speed limiter of two-wheelers.
#include "dv-physics/physics.hpp"
#include "dv-world/world_query.hpp"

#include <utility>

namespace dv::vehicle {

// (surface, raw): the higher of the world's ramp or terrain height and a downward physics ray from
// y + up over `down`; surface = raw + 0.07.
std::pair<double, double> surface_height_at(const world::WorldQuery& world, const physics::Physics& physics,
                                            double origin_x, double origin_z, double x, double z, double y, double up,
                                            double down);

struct BikeGroundProbe {
    bool ramp_hit = false;  // a usable slope was hit
    double slope = 0.0;     // ground gradient along the travel direction
    double surface_height = 0.0;
    double world_height = 0.0;
};

BikeGroundProbe two_wheeler_ground_probe(const world::WorldQuery& world, const physics::Physics& physics,
                                         double origin_x, double origin_z, double x, double z, double y, double dx,
                                         double dz);

// 0 when a and b differ in sign; else the smaller magnitude with a's sign, within +-min(1.2 |v|, 20).
double limit_follow_speed(double a, double b, double v);

}  // namespace dv::vehicle
