#pragma once
// The one mode the game runs at a time (free roam with or without police, or an activity), reached
// only through this interface, in its fixed slot order.
#include "dv-audio/request.hpp"
#include "dv-game/ground/region.hpp"
#include "dv-scene/controls.hpp"
#include "dv-scene/frame_output.hpp"
#include "dv-scene/ui_event.hpp"
#include "dv-world/spatial_grid.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::physics {
class PhysicsWorld;
}
namespace dv::world {
struct World;
}

namespace dv::game {

struct Game;
struct Traffic;
// Records of other game parts that pass through the interface by reference.
struct Contact;
struct ChaseCarry;
struct RoadRageReport;
struct RageEnv;
struct CableHit;
struct PartyUnit;
struct CourseGuide;
struct CourseClosure;
struct ParkedCar;
struct SmashPassage;
struct Pursuit;
struct ModeSoundSource;

using FrameControls = scene::Controls;

struct MapMarker {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::uint32_t kind = 0;
};

struct StartArea {
    double x = 0.0, z = 0.0, radius = 0.0;
};

// The step's actor record: one moving car.
struct Actor {
    double x = 0.0, y = 0.0, z = 0.0, vx = 0.0, vz = 0.0, heading = 0.0, speed = 0.0;
    bool two_wheeler = false;
};

struct AiCarInfo {
    double mass = 0.0;
    std::array<double, 3> velocity{};
    std::uint32_t render_id = 0;
    std::uint32_t body = 0;
    std::uint8_t vehicle = 0;
    std::uint8_t no_debris = 0;
};

// The step's driving controls as a mode's autopilot gives them.
struct StepControls {
    double throttle = 0.0, brake = 0.0, steer = 0.0;
    std::array<std::uint8_t, 8> buttons{};
};

// Two zeros, an amount 0..1 and 1 + 2.6 × amount.
using PlayerRig = std::array<float, 4>;

struct VehicleOverride {
    std::string model;
    std::string label_key;
    std::array<float, 3> paint{};
};

struct HelicopterPose {
    std::array<float, 3> position{};  // origin-relative
    float heading = 0.0f;
    float rotor = 0.0f;
};

// What a mode queues for the game to drain after every update.
struct ModeEvent {
    enum class Kind : std::uint8_t { ActivityResult, Json, RaceResult, KeyedRecord, CareerStat };
    Kind kind = Kind::Json;
    nlohmann::json json;  // the JSON event, or the payload of the other kinds
    std::string name;     // career statistic
    double amount = 0.0;  // career statistic
};

// The prop of the game's prop query: three values sorted as a whole.
using PropPoint = std::array<double, 3>;

class SpotCheck {
public:
    virtual ~SpotCheck() = default;
    virtual bool is_clear(double x, double z, double radius) const = 0;                // 0
    virtual std::vector<PropPoint> props_near(double x, double z, double radius) const = 0;  // 1
};

// The context the game builds on its stack for each mode call that takes one.
struct ModeCtx {
    const world::World& world;
    physics::PhysicsWorld& physics;
    Game& game;
    Traffic& traffic;
    std::span<const PropPoint> props;
    const world::FootpathGrid* footpaths = nullptr;
    double clock = 0.0;
    SpawnPose spawn;
    std::shared_ptr<const SpotCheck> spot_check;
    std::uint64_t frame = 0;
    std::uint8_t start_hold = 2;  // 0 false, 1 true, 2 none

    // The game's outgoing interface events of this frame; a mode appends to them. Reached through
    // the game only, so the context never holds two paths to one list.
    std::vector<scene::UiEvent>& ui_events();
};

class GameMode {
public:
    virtual ~GameMode() = default;

    virtual std::string id() const = 0;                                                    // 0
    virtual void start(ModeCtx& ctx) = 0;                                                  // 1
    virtual void restart(ModeCtx& ctx) = 0;                                                // 2
    virtual void update(ModeCtx&, double /*dt*/) {}                                        // 3
    virtual void stop(ModeCtx&) {}                                                         // 4
    virtual std::optional<std::array<float, 3>> target() const { return std::nullopt; }    // 5
    virtual std::vector<MapMarker> markers() const { return {}; }                          // 6
    virtual std::optional<StartArea> start_area() const { return std::nullopt; }           // 7
    virtual std::optional<std::string> status_text() const { return std::nullopt; }        // 8
    virtual void on_drift_score(std::int64_t /*total*/, double /*pending*/) {}             // 9
    virtual std::optional<std::string> poll_text() { return std::nullopt; }                // 10
    virtual bool is_finished() const { return false; }                                     // 11
    virtual bool wants_exit() const { return false; }                                      // 12
    virtual void set_physics_origin(double /*x0*/, double /*z0*/) {}                       // 13
    virtual void after_teleport(ModeCtx&) {}                                               // 14
    virtual void forget_world() {}                                                         // 15
    virtual void adopt_world(const std::function<std::optional<std::uint32_t>(std::uint32_t)>&) {}  // 16
    virtual void on_data(std::string_view /*name*/, std::span<const std::uint8_t> /*bytes*/) {}     // 17
    virtual void set_map_view(const scene::CameraShot&, const FrameControls&) {}           // 18
    virtual void on_contacts(ModeCtx&, std::span<const Contact>) {}                        // 19
    virtual bool blocks_point(double, double) const { return false; }                      // 20
    virtual bool owns_object(std::uint32_t /*kind*/, std::uint32_t /*id*/) const { return false; }  // 21
    virtual bool player_ghosted() const { return false; }                                  // 22
    virtual std::pair<const CourseGuide*, std::span<const CourseClosure>> course_refs() const {
        return {nullptr, {}};
    }                                                                                      // 23
    virtual bool wants_parked_cars() const { return false; }                               // 24
    virtual void set_parked_cars(std::span<const ParkedCar>) {}                            // 25
    virtual void moving_cars(std::vector<Actor>&) const {}                                 // 26
    virtual std::uint64_t unit_count() const { return 0; }                                 // 27
    virtual Pursuit* as_pursuit() { return nullptr; }                                      // 28
    // The vehicle instance record is the renderer's; modes that draw vehicles override this.
    virtual void vehicle_instances(const std::function<std::uint16_t(std::string_view)>& /*model*/, double,
                                   double) {}                                              // 29
    virtual PlayerRig camera_offset() const { return {}; }                                 // 30
    virtual void collect_audio_sources(
        std::vector<std::pair<std::uint32_t, std::shared_ptr<const scene::ModeSound>>>&) {}  // 31
    virtual void collect_near_units(double, double, std::vector<audio::NearbyVehicle>&, std::vector<audio::NearbyVehicle>&) {}  // 32
    virtual void draw_items(double, double, scene::HudFrame&) {}                           // 33
    virtual std::optional<AiCarInfo> ai_car(std::uint32_t, std::uint32_t) const { return std::nullopt; }  // 34
    virtual void report_offence(std::uint8_t) {}                                           // 35
    virtual void report_incident(std::string_view, double, double) {}                      // 36
    virtual void on_report(ModeCtx&, const RoadRageReport&, RageEnv&) {}                   // 37
    virtual void on_world_damage(ModeCtx&, std::uint8_t, RageEnv&) {}                      // 38
    virtual void drain_requests(std::vector<std::tuple<double, std::uint8_t, double>>&) {}  // 39
    virtual void on_cable(ModeCtx&, std::span<const CableHit>) {}                          // 40
    virtual bool police_enabled() const { return false; }                                  // 41
    virtual bool police_near(const world::World&, double, double) const { return false; }  // 42
    virtual void on_car_hit(std::uint32_t, std::uint32_t, double, double) {}               // 43
    virtual void net_units(std::vector<PartyUnit>&) const {}                               // 44
    virtual std::string state_json() const { return "{}"; }                                // 45
    virtual void command(ModeCtx&, std::string_view) {}                                    // 46
    virtual bool blocks_activity() const { return false; }                                 // 47
    virtual bool is_busted() const { return false; }                                       // 48
    virtual bool blocks_travel() const { return false; }                                   // 49
    virtual std::shared_ptr<ChaseCarry> chase_hud() { return nullptr; }                    // 50
    virtual void on_travel(ModeCtx&, std::shared_ptr<ChaseCarry>) {}                       // 51
    virtual bool locks_player() const { return false; }                                    // 52
    virtual bool in_chase() const { return false; }                                        // 53
    virtual bool blocks_spot(double, double) const { return false; }                       // 54
    virtual std::vector<ModeEvent> drain_events() { return {}; }                           // 55
    virtual bool input_held() const { return false; }                                      // 56
    virtual std::optional<StepControls> autopilot(Game&, std::uint8_t /*flag4*/) { return std::nullopt; }  // 57
    virtual std::vector<Actor> racers() const { return {}; }                               // 58
    virtual void route_marks(double, double, std::vector<MapMarker>&) const {}             // 59
    virtual void police_marks(double, double, std::vector<MapMarker>&) const {}            // 60
    virtual void police_props(double, double, std::vector<MapMarker>&) const {}            // 61
    virtual std::optional<VehicleOverride> vehicle_override() const { return std::nullopt; }  // 62
    virtual std::optional<float> night_override() const { return std::nullopt; }          // 63
    virtual std::optional<HelicopterPose> helicopter(double, double) const { return std::nullopt; }  // 64
    virtual void set_night(float) {}                                                       // 65
    virtual bool is_amphibious() const { return false; }                                   // 66
    virtual void set_amphibious(bool) {}                                                   // 67
    virtual void set_stream_radius(std::optional<std::pair<double, double>>) {}            // 68
    virtual void set_passages(std::span<const SmashPassage>) {}                            // 69
    virtual std::optional<std::uint32_t> focus_unit_body() const { return std::nullopt; }  // 70
};

// Free roam without police; it has no state.
class PlainFreeRoam final : public GameMode {
public:
    std::string id() const override { return "free"; }
    void start(ModeCtx& ctx) override;
    void restart(ModeCtx& ctx) override;
};

}  // namespace dv::game
