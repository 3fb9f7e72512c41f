#pragma once
// One simulated car of the game world: its Vehicle record, one body in the physics world and the
// car-level state kept between ticks, with the operations that build, move or reset it from
// outside the step.
#include "dv-physics/physics.hpp"
#include "dv-scene/vehicle_instance.hpp"
#include "dv-vehicle/climb.hpp"
#include "dv-vehicle/hull.hpp"
#include "dv-vehicle/ramp.hpp"
#include "dv-vehicle/vehicle.hpp"
#include "dv-vehicle/water_return.hpp"
#include "dv-world/world_query.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace dv::vehicle {

// Sub-states of the two-wheeler model and the vehicle solver; the car holds them while those
// models run.
struct TwoWheelerState;
struct Gevp;

struct RamRecord {
    double speed = 0.0;
    std::uint32_t other = 0;
    double time = 0.0;
};

struct CrashRecord {
    std::string kind;  // "static", "body", "immovable", "vehicle", "parked"
    double speed = 0.0, time = 0.0;
    double x = 0.0, z = 0.0;
    double normal_x = 0.0, normal_z = 0.0;
    double other_vx = 0.0, other_vz = 0.0;
    double own_vx = 0.0, own_vz = 0.0;
};

struct WheelVisual {
    double offset = 0.0;
    double spin = 0.0;  // [0, 2 pi)
    double steer = 0.0;
    double squash = 0.0;
};

struct TickStartPose {
    double x = 0.0, y = 0.0, z = 0.0, heading = 0.0;
    std::array<float, 4> rotation{0, 0, 0, 1};
};

struct UnstickState {
    std::optional<std::pair<double, double>> last_point;
    double anchor_x = 0.0, anchor_z = 0.0;
    std::uint32_t overlap_rejections = 0, blocked_rejections = 0, unsticks = 0, stall_events = 0;
    std::uint16_t stalled_frames = 0;
    std::uint8_t moved_latch = 0;
};

struct RampHint {
    double height = 0.0, run = 0.0, extra_lift = 0.0;
};

struct WallContact2 {
    double normal_x = 0.0, normal_z = 0.0, point_x = 0.0, point_z = 0.0;
};

struct JumpKick {
    double launch_vy = 0.0;
    std::uint8_t tick = 0;  // 0..3
};

// What the caller knows of another body in a contact or a shove; absent for static geometry.
struct OtherBody {
    double mass = 0.0;
    double vx = 0.0, vy = 0.0, vz = 0.0;
    std::uint32_t id = 0;  // 20000..29999: cars of the running game mode
    std::uint32_t slot = 0;
    std::uint8_t is_vehicle = 0;
    std::uint8_t spare = 0;
    std::uint8_t parked = 0, immovable = 0, no_push = 0, ignore = 0, traffic = 0;
};

// What a contact did, for the game's sounds and effects.
struct ContactReport {
    std::uint64_t pushed = 0;
    double ram_factor = 0.0;
    std::uint32_t kind = 2;  // 2 ignored, 1 another body, 0 static geometry
    std::uint32_t other_id = 0;
    double speed = 0.0;
    std::array<float, 3> point{};
    std::array<float, 3> normal{};
};

struct EffectRequest {
    std::int32_t id = -1;
    std::int32_t value = 0;
    std::uint32_t kind = 0;
    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    float speed = 0.0f;
};

enum class WaterDecisionKind : std::uint8_t { None, Float, Land };
struct WaterDecision {
    WaterDecisionKind kind = WaterDecisionKind::None;
    bool event = false;
};

struct Car {
    std::optional<TickStartPose> tick_start_pose;
    Vehicle vehicle;
    std::optional<RamRecord> last_ram;
    std::optional<double> grip_sent;
    std::optional<std::array<double, 3>> slope_normal;
    std::shared_ptr<WaterReturn> water_return;
    std::shared_ptr<ClimbPlan> climb;
    std::optional<Impact> wall_impact;
    UnstickState unstick;
    std::optional<RampHint> ramp_hint;
    CarInput input;
    CarInput drive_input;
    std::unordered_map<std::uint32_t, double> recent_hits;
    BodyHandle body;
    std::array<float, 4> rotation{0, 0, 0, 1};
    std::pair<double, double> wall_anchor{0.0, 0.0};
    std::optional<CrashRecord> last_crash;
    std::optional<std::pair<double, double>> last_wall_hit;  // speed into the wall, time
    std::optional<std::pair<double, double>> water_sample;
    std::optional<std::pair<double, double>> road_anchor;
    std::optional<std::pair<double, double>> wall_latch;
    std::optional<std::pair<double, double>> wall_nudge;
    std::optional<WallContact2> wall_contact;
    std::optional<WallContactFull> wall_contact_full;
    std::optional<JumpKick> jump;
    std::shared_ptr<TwoWheelerState> two_wheeler;
    std::vector<WheelVisual> wheel_visuals;
    std::shared_ptr<Gevp> solver;
    EdgeAssist edge_assist;
    BodySway sway;
    WaterState water;
    std::source_location last_teleport_site;
    double clock = 0.0;
    double last_dt = 0.0;
    double climb_wait = 0.0;
    double float_lift = 0.0;
    double air_time = 0.0;
    double jump_cooldown = 0.0;
    double jump_flight_time = 0.0;
    std::uint32_t teleport_count = 0;
    std::uint32_t recover_age = 0;
    std::uint32_t jump_count = 0;
    std::uint16_t wall_push_frames = 0;
    std::uint16_t stall_frames = 0;
    std::uint16_t wall_report_age = 0;
    std::uint8_t live = 0;
    std::uint8_t contacts_off = 0;
    std::uint8_t stepped = 0;
    std::uint8_t wall_touch = 0;
    std::uint8_t player_driven = 0;
    std::uint8_t wall_nudge_off = 0;
    std::uint8_t solver_assist = 1;
    std::uint8_t jump_active = 0;
    std::uint8_t jump_assist = 1;

    static Car spawn(physics::Physics& physics, std::string_view model_id, CarUpgrades upgrades, std::uint32_t tag,
                     std::uint32_t sub_tag, std::uint8_t player_physics,
                     std::source_location site = std::source_location::current());
    static Car build(physics::Physics& physics, Vehicle vehicle, std::uint32_t tag, std::uint32_t sub_tag,
                     std::source_location site = std::source_location::current());

    void teleport(physics::Physics& physics, const world::WorldQuery& query, double x, double z, double heading,
                  bool use_height, double height, std::source_location site = std::source_location::current());
    void nudge(physics::Physics& physics, double dvx, double dvz, double spin, double hold);
    void set_velocity_x(physics::Physics& physics, double value);
    void set_velocity_z(physics::Physics& physics, double value);
    void respawn_body(physics::Physics& physics, const world::WorldQuery& query, std::uint32_t tag,
                      std::uint32_t sub_tag, double x, double z, double heading, bool use_height, double height,
                      double speed);
    void place(double x, double y, double z, double heading, double speed);
    void despawn(physics::Physics& physics);
    void set_physics_origin(double x, double z);
    physics::BodyPose physics_pose() const;
    std::string mode_name() const;
    std::pair<std::uint16_t, bool> wall_contact_state() const;
    EffectRequest take_impact(std::int32_t id, std::int32_t value);
    void report_ramp(const RampHint& ramp);
    MotionEvent motion_event() const;
    bool shove(physics::Physics& physics, const OtherBody& other, physics::Vec3 point, double dx, double dz,
               double gate, double scale);

    // One contact of this car's body from the last physics step; the normal points from the other
    // body toward this car.
    ContactReport on_contact(physics::Physics& physics, const world::WorldQuery& query, physics::Vec3 point,
                             physics::Vec3 normal, double speed, const std::optional<OtherBody>& other);

    // One game tick before the physics step; `exemptions` are points near which the stall
    // recovery never fires.
    void step(physics::Physics& physics, const world::WorldQuery& query,
              std::span<const std::pair<double, double>> exemptions, double dt, const CarInput& input);

    // The water return onto a road spot.
    bool in_water_return() const;
    bool can_water_return_to(const world::WorldQuery& query, const world::RoadHit& spot) const;
    bool start_water_return(physics::Physics& physics, const world::WorldQuery& query, const world::RoadHit& spot);
    void water_return_tick(physics::Physics& physics);
    // Puts the car down on the spot once the arc is done.
    void end_water_return(physics::Physics& physics, const world::WorldQuery& query);

    // The climb-out over the water's edge.
    void climb_out_tick(physics::Physics& physics, double dt);
    void climb_out_pose(physics::Physics& physics);
    void end_climb(physics::Physics& physics, const world::WorldQuery& query);

    // One tick of a floating car.
    void afloat_tick(physics::Physics& physics, const world::WorldQuery& query, double dt);

    // Advances the per-wheel drawing state by one frame; without a query no ground check is made.
    void update_wheel_visuals(const world::WorldQuery* query);
    // The wheels of a two-wheeler follow its rider pose.
    void two_wheeler_visuals();
    // The car's render record for this frame; the caller chooses the id, the model index, the paint
    // and the light flags.
    scene::VehicleInstance render_instance(std::uint32_t id, std::uint16_t model, const std::array<float, 3>& paint,
                                           std::uint8_t light_flags) const;

    // After each physics step: reads the body back, keeps an amphibious car out of solids, frees a
    // stalled car and lets a floating car creep.
    void after_physics(physics::Physics& physics, const world::WorldQuery& query);

    // A floating car whose pose point reached a drivable bank leaves the floating state.
    void leave_water_at_bank(physics::Physics& physics, const world::WorldQuery& query);
    // Out of the water states: on wheels on land, colliding with the terrain again.
    void back_on_land(physics::Physics& physics);
    // Applies a float or land decision of the water code.
    void apply_water_decision(physics::Physics& physics, const WaterDecision& d);
    // Water-entry sampling from the last sampled position to the current one.
    bool sample_water_entry(const world::WorldQuery& query);

    // Recovery and placement probes.
    void recover_to_road(physics::Physics& physics, const world::WorldQuery& query, bool careful);
    void recover_plain(physics::Physics& physics, const world::WorldQuery& query) { recover_to_road(physics, query, false); }
    void recover_careful(physics::Physics& physics, const world::WorldQuery& query) { recover_to_road(physics, query, true); }
    bool spot_clear(const physics::Physics& physics, const world::WorldQuery& query, double from_x, double from_z,
                    double x, double z, double heading);
    bool spot_drivable(const physics::Physics& physics, const world::WorldQuery& query, double x, double z,
                       double heading);
};

struct UnstickCandidate {
    double cost = 0.0;
    double turn = 0.0;  // heading change
    double dx = 0.0, dz = 0.0;
};

// The 728 unstick candidates, cheapest first (ties keep their generation order).
std::vector<UnstickCandidate> unstick_candidates();

// Whether a car that keeps trying without getting anywhere has stalled.
bool stall_detector(UnstickState& record, bool trying, double x, double z, bool moved);

// Whether a point counts as open water for a car at height y.
bool water_entry_probe(double y, double x, double z, const world::WorldQuery& q);
WaterDecision water_decision(const Vehicle& v, const WaterState& w, const world::WorldQuery& q);
// One tick of a floating car: (can land, distance from the stuck anchor).
std::pair<bool, double> afloat_drive(Vehicle& v, WaterState& w, const world::WorldQuery& q, const CarInput& input,
                                     double dt);

// The body rotation of a car on flat ground facing `heading`, computed in f32.
std::array<float, 4> heading_rotation(double heading);

}  // namespace dv::vehicle
