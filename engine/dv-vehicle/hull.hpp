#pragma once
// The hull: the car's body seen as a flat box on the ground, keeping it out of walls, bank edges,
// bridge decks and the world's edge, and keeping a floating car off the land. It works on the
// car's pose and velocity mirrors between physics steps: contacts change the planar velocity;
// overlaps that already happened are measured here and resolved by the after-physics pass.
#include "dv-vehicle/vehicle.hpp"
#include "dv-world/world_query.hpp"

#include <array>
#include <optional>
#include <utility>

namespace dv::vehicle {

struct WaterState {
    double float_height = -0.65;
    double float_rate = 0.0;
    double pitch = 0.0, roll = 0.0;
    double heave_speed = 0.0;
    double steer_position = 0.0, yaw_accel = 0.0;
    double lateral_speed = 0.0;
    double planing = 0.0;
    double stuck_time = 0.0;
    double stuck_anchor_x = 0.0, stuck_anchor_z = 0.0;
    double contact_vx = 0.0, contact_vz = 0.0;
    std::uint8_t surface_mode = 0;  // 0 land, 1 wheels in water, 2 afloat, 3 wheels after floating
    std::uint8_t contact = 0;
    std::uint8_t push = 0;
    std::uint8_t ignore_terrain = 0;
    std::uint8_t water_visit = 0;
};

struct Point2 {
    double x = 0.0, z = 0.0;
};

struct Impact {
    double x = 0.0, z = 0.0;    // contact point on the wall
    double nx = 0.0, nz = 0.0;  // wall normal
    double speed = 0.0;         // approach speed
};

struct EdgeHit {
    double distance = 0.0;
    double nx = 0.0, nz = 0.0;  // inward
};

struct DepthBreakdown {
    double deck = 0.0, wall = 0.0, bank = 0.0;
    bool los = false;
};

struct Escape {
    bool found = false;
    double depth = 0.0;
    double nx = 0.0, nz = 0.0;
};

// Amphibious, no rider, and neither two-wheeler, tractor nor harvester.
bool hull_active(const Vehicle& v);

std::array<Point2, 9> footprint_points(const Vehicle& v, double x, double z, double heading);
std::array<Point2, 3> circle_centres(const Vehicle& v, double x, double z, double heading);
std::array<Point2, 8> hull_outline_points(const std::array<double, 2>& L, double W, double x, double z, double heading,
                                          double margin);
std::optional<EdgeHit> world_edge_distance(const world::WorldQuery& q, double x, double z);

namespace hull {

bool dry_land(const world::WorldQuery& q, double x, double z);
std::uint32_t dry_point_count(const Vehicle& v, const world::WorldQuery& q);
bool land_ahead(const Vehicle& v, const world::WorldQuery& q);
std::pair<double, double> shore_normal(const world::WorldQuery& q, Point2 from, Point2 to, Point2 fallback);
void sweep_to_dry(const world::WorldQuery& q, Point2 p, Point2 dir, double reach,
                  std::optional<std::pair<double, Point2>>& best);
std::pair<bool, double> ground_probe(const Vehicle& v, const world::WorldQuery& q, double x, double z, double y0);
std::pair<bool, double> step_blocked(const Vehicle& v, const WaterState& w, const world::WorldQuery& q, double x,
                                     double z, double extra);
std::optional<std::pair<double, Point2>> sight_sweep(const Vehicle& v, const world::WorldQuery& q, double x, double z,
                                                     double heading, double dx, double dz, double reach);
Point2 slide_direction(const Vehicle& v, const world::WorldQuery& q, double x, double z);

void contact_response(Vehicle& v, WaterState& w, double nx, double nz, double distance, double throttle, double dt,
                      double reach, bool push);
void step(Vehicle& v, WaterState& w, const world::WorldQuery& q, double throttle, double dt, bool shore_pass);
void world_edge_contact(Vehicle& v, WaterState& w, const world::WorldQuery& q, double throttle, double dt);
std::optional<Impact> wall_sweep(Vehicle& v, WaterState& w, const world::WorldQuery& q, double dt);

// Overlap measures.
double overlap_depth(const Vehicle& v, const world::WorldQuery& q);
DepthBreakdown depth_breakdown(const Vehicle& v, const world::WorldQuery& q);
bool pose_clear(const Vehicle& v, const world::WorldQuery& q, double x, double z, double heading, double y);
double max_wall_depth(const Vehicle& v, const world::WorldQuery& q, double x, double z, double heading, double radius);
double deck_intrusion(const Vehicle& v, const world::WorldQuery& q);
bool pose_blocked(const Vehicle& v, const world::WorldQuery& q, double x, double z, double heading);
bool point_blocked(const Vehicle& v, const WaterState& w, const world::WorldQuery& q, double x, double z);
Escape escape_direction(Vehicle& v, const world::WorldQuery& q, double step);

// Lifts a car that sank into the deck it stood on; true when it moved (the caller sends the pose).
bool lift_onto_deck(Vehicle& v, const world::WorldQuery& q, double previous_y);

struct PreviousPose {
    double x = 0.0, y = 0.0, z = 0.0, heading = 0.0;
};
// Undoes the part of this tick's motion that took the hull into a solid: (restored, fraction kept).
std::pair<bool, double> restore_pose(Vehicle& v, WaterState& w, const world::WorldQuery& q, const PreviousPose& prev);

// Moves the car out of land, walls, sight-line blocks, decks and the world edge by at most the
// budget (0..0.27 m), and helps a slow car with the throttle open to creep free.
bool resolve_overlaps(Vehicle& v, WaterState& w, const world::WorldQuery& q, double throttle, double budget);

}  // namespace hull

}  // namespace dv::vehicle
