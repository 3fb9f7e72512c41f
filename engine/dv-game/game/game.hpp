#pragma once
// The whole game state of one loaded world, built once by the session when its world has loaded
// and driven by it once per host frame. Lives on the engine's frame thread; nothing here is locked.
#include "dv-audio/request.hpp"
#include "dv-core/playtel.hpp"
#include "dv-data/bike.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-data/smash.hpp"
#include "dv-game/game/world_load.hpp"
#include "dv-core/result.hpp"
#include "dv-game/game/camera.hpp"
#include "dv-game/game/chunk_jobs.hpp"
#include "dv-game/game/frame.hpp"
#include "dv-game/game/mode.hpp"
#include "dv-game/game/neighbours.hpp"
#include "dv-game/game/store.hpp"
#include "dv-game/game/stream.hpp"
#include "dv-game/ground/region.hpp"
#include "dv-physics/physics.hpp"
#include "dv-scene/frame_output.hpp"
#include "dv-scene/ui_event.hpp"
#include "dv-vehicle/car.hpp"
#include "dv-vehicle/drift.hpp"
#include "dv-world/world.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace dv::game {

struct GameOptions {
    std::optional<std::uint64_t> traffic_count;
    std::optional<StreamSettings> stream_settings;
    std::string model = "pinda";
    std::vector<std::string> fleet;  // empty: every model of the vehicle table
    std::uint64_t seed = 0;
    bool phone = false;
    bool amphibious = false;
    bool regional_spawn = false;
};

// Construction's failure: no safe start road, or a text (the world index's parse error).
struct GameBuildError {
    struct NoSafeStart {};
    std::variant<NoSafeStart, std::string> kind;

    static constexpr std::string_view kNoSafeStartText = "Geen veilige startweg in deze kaart";
    bool is_no_safe_start() const { return std::holds_alternative<NoSafeStart>(kind); }
    // The text the session shows.
    std::string display() const;
};

// Where the player is to be put once the ground around it is ready.
struct Placement {
    enum Kind : std::uint8_t { Travel = 0, Activity = 1, None = 2 };
    SpawnPose pose;
    std::uint8_t frames_waited = 0;
    Kind kind = Activity;
};

struct TravelRequest {
    double x = 0.0, z = 0.0, heading = 0.0, speed = 0.0;
    std::optional<double> height;
};

struct ToastMemory {
    std::string text;
    double until = 0.0;  // game clock, s
};

// The seven counters, in this order.
struct GameCounters {
    std::uint64_t steps = 0;
    std::uint64_t frames = 0;
    std::uint64_t loaded_chunks = 0;
    std::uint64_t traffic = 0;
    std::uint64_t water_exits = 0;
    std::uint64_t water_entries = 0;
    std::uint32_t origin_shifts = 0;
};

// The exhaust-pop generator state that the step advances.
struct PopState {
    core::Pcg32 rng;
    std::array<float, 4> levels{};
    std::array<double, 2> timers{};
};

// One exhaust flash: remaining time, duration, strength, big flag.
struct StepTimer {
    float remaining = 0.0f;
    float duration = 1.0f;
    float strength = 0.0f;
    std::uint8_t big = 0;
};

struct Game {
    // ---- owned parts (the player's car first) ----
    vehicle::Car player;
    physics::PhysicsWorld physics;
    world::World world;
    std::shared_ptr<const world::WaterMap> water;
    std::optional<NationalStreamer> national;
    GameStream stream;
    std::deque<ChunkJob> chunk_jobs;
    Traffic traffic;
    std::unique_ptr<GameMode> mode;
    std::unique_ptr<KeyValueStore> store;
    Hub hub;
    GarageParts parts;
    GarageStore garage;
    FunObjects fun;
    LocalLife life;
    Boating boating;
    Meets meets;
    RoadRage road_rage;
    PursuitSide pursuit_side;
    std::optional<Party> party;
    GameCamera camera;
    VfxState vfx;
    vehicle::DriftScorer drift;
    core::Playtel telemetry;
    ReplayClip clip_playback;
    std::optional<world::FootpathGrid> footpaths;
    PopState pop_state;

    // ---- requests and pending work ----
    std::optional<Placement> pending_placement;
    std::optional<TravelRequest> pending_travel;
    bool travel_quiet = false;
    std::optional<SpawnPose> pending_activity;
    std::optional<std::pair<double, double>> national_target;
    std::optional<double> pending_heading;
    std::optional<std::pair<std::string, nlohmann::json>> mode_restart;
    std::pair<std::uint32_t, std::uint32_t> national_route{0, 0};
    bool route_from_boat = false;
    std::uint8_t start_hold = 2;
    bool start_hold_option = false, start_hold_polled = false;

    // ---- outboxes ----
    std::vector<scene::UiEvent> ui_events;
    std::vector<audio::AudioRequest> audio_requests;
    std::vector<std::string> retired_chunks;
    std::optional<ToastMemory> toast;
    std::uint64_t toast_scan_pos = 0;
    std::uint64_t score_scan_pos = 0;
    std::vector<DataFile> file_saves;
    std::vector<audio::NearbyVehicle> audio_vehicles;
    std::vector<audio::AudioSource> audio_sources;
    std::vector<scene::VehicleInstance> instances_prev;  // render instances of the previous step
    std::vector<scene::VehicleInstance> instances_cur;   // and of the current one
    std::optional<CameraSubject> camera_subject_prev;    // the camera subject of the previous step
    std::optional<CameraSubject> camera_subject_cur;     // and of the current one
    // The drawn pose of the player's vehicle this frame (rotation, origin-relative position).
    std::optional<std::pair<std::array<float, 4>, std::array<float, 3>>> highlight;
    std::array<double, 4> step_motion{};  // speed and engine revolutions: previous step, current step

    // ---- vehicles and player ----
    std::vector<std::string> fleet;
    std::unordered_map<std::string, std::uint16_t> fleet_index;
    std::string player_model;
    std::array<float, 3> player_paint{1.0f, 1.0f, 1.0f};
    scene::CameraShot camera_shot;
    std::array<StepTimer, 4> step_timers{};
    double map_end_cooldown = 0.0;

    // ---- clocks, counters and view ----
    double clock = 0.0;
    double clock_ms = 0.0, step_time_ms = 0.0;
    bool clock_from_host = false, resync_requested = false;
    std::pair<float, float> time_scale{0.0f, 1.0f};  // accumulator s, scale
    float step_alpha = 1.0f;
    std::pair<double, double> origin{0.0, 0.0};
    SpawnPose spawn;
    FrameControls controls;
    GameCounters counters;
    double chunk_time = 0.0;
    double chunk_deadline = std::numeric_limits<double>::infinity();
    std::array<float, 6> weather{};  // night, night target, wet, snow, fog, clouds
    float cover_level = 0.0f, cover_target = 0.0f;
    std::uint32_t cover_tick = 0;
    double place_timer = 0.0;
    std::uint32_t placement_counter = 0;
    double below_ground_timer = 0.0;
    std::uint32_t below_ground_count = 0;
    struct StuckState {
        std::string hint_text;  // the last stuck hint shown
        double timer = 0.0;
        double inside_timer = 0.0;
        std::uint32_t inside_count = 0;
        bool hint_shown = false;
        bool recover_prev = false;
    } stuck;
    std::string status_text;
    std::string quality;
    std::uint32_t hub_slot = 0;
    std::uint64_t seed = 0;

    // ---- flags and options ----
    bool live = false;
    bool paused = false;
    bool input_hold = false;
    bool police_enabled = true;
    bool phone = false;
    bool amphibious = false;
    bool regional_spawn = false;
    bool world_probes = false;
    bool touch_ui = false, host_hold = false;
    std::array<bool, 2> input_flags{};
    std::uint8_t last_input_byte = 0;
    bool travel_exact = false;
    bool meet_option = false;

    // ---- queries (no effect on the game) ----
    std::optional<std::pair<double, double>> focus_position() const;
    std::array<float, 3> render_stream_focus(std::array<float, 3> fallback) const;
    // The player car's orientation (x, y, z, w) and position relative to its physics origin.
    std::pair<std::array<float, 4>, std::array<float, 3>> player_render_pose() const;
    const std::string& get_status_text() const { return status_text; }
    nlohmann::json national_status_json() const;
    std::uint32_t national_build_count() const;
    std::array<std::uint64_t, 8> memory_figures() const;
    std::string mode_state_json() const;
    std::uint8_t travel_block_reason() const;
    bool input_blocked() const;
    bool no_camera_override() const { return !camera.scripted.has_value(); }
    float rumble_level() const;
    std::optional<HelicopterPose> helicopter_state() const;
    std::uint16_t vehicle_model_id(std::string_view model) const;
    std::optional<std::uint16_t> find_vehicle_model(std::string_view model) const;
    std::uint16_t player_model_index() const { return vehicle_model_id(player_model); }
    bool chunk_wanted(const std::string& key) const { return stream.wanted.contains(key); }
    bool clip_active() const { return clip_playback.state != 2; }
    bool mode_in_chase() const { return mode && mode->in_chase(); }
    std::uint64_t work_pending() const { return chunk_jobs.size() + fun.ready_plots; }
    std::uint64_t missing_ground_tiles() const;
    // Read-only views the session copies into its status.
    const SpawnPose& get_spawn() const { return spawn; }
    std::pair<double, double> get_origin() const { return origin; }
    const GameCounters& get_counters() const { return counters; }
    bool is_live() const { return live; }
    float night_level() const { return weather[0]; }
    float night_target() const { return weather[1]; }
    std::string region_id() const;
    const std::optional<ScriptedView>& scripted_view() const { return camera.scripted; }

    // ---- commands and hand-overs ----
    void request_travel(double x, double z, double heading, double speed);
    void set_time_scale(float scale);
    // A weather setting's levels and rain hold; a setting with nothing usable changes nothing.
    void apply_weather(const WeatherSetting& setting);
    std::string cycle_camera_view();
    void select_camera_view(std::string_view key);
    void set_scripted_view(std::optional<ScriptedView> view) { camera.scripted = view; }
    void command(std::string_view text);
    std::vector<scene::UiEvent> take_ui_events();
    void scan_toasts();
    void push_toast(std::string text, std::uint32_t ms);
    std::vector<audio::AudioRequest> take_audio_requests();
    std::vector<std::string> take_retired_chunks();
    std::vector<std::string> plan_chunk_requests() { return stream.plan_requests(); }
    void cancel_chunk_request(const std::string& key) { stream.pending.erase(key); }
    void recenter_national(double x, double z);
    std::optional<std::string> install_national_index(std::span<const std::uint8_t> index,
                                                      std::span<const std::uint8_t> logic);
    Result<void> put_logic_tile(std::span<const std::uint8_t> bytes, data::DecodedLogicTile tile);
    void install_smash_data(const data::smash::Doc& data);
    nlohmann::json breakers_status() const;
    nlohmann::json vehicle_diagnostics() const;
    std::optional<nlohmann::json> take_play_report();
    std::optional<std::string> load_street_life(std::string_view document);
    std::vector<std::pair<std::string, std::string>> national_tile_wants(std::uint64_t limit);
    void national_tile_arrived(std::string_view key);
    void national_tile_missing(std::string_view key);
    std::uint64_t boat_tiles_pending() const;
    std::shared_ptr<const data::BikePack> install_cycleways(std::shared_ptr<const data::BikePack> network);

    ModeCtx mode_ctx();

    // Free roam, placed, and not aboard a boat.
    bool is_free_roam_mode() const;
    // Puts the car back on the nearest road found within 40, 150, 600 or 3000 m.
    void put_back_on_road();

    // ---- readiness ----
    // Makes everything at the player ready at once: camera snapped, instances rebuilt, ground cooked.
    void ensure_streamed_now();
};

// Building blocks of construction, in the order construction calls them.
struct PlayerSpawn {
    vehicle::Car car;
    std::array<float, 3> paint{};
};
PlayerSpawn spawn_player_car(physics::PhysicsWorld& physics, const GarageStore& garage, const GarageParts& parts,
                             std::string_view model);

// Builds every part of the game for a world that is already built.
std::expected<Game, GameBuildError> game_new(world::World world, WorldIndex index, std::optional<TrafficBrain> traffic_brain,
                                             GameOptions options, std::unique_ptr<KeyValueStore> store);

// A world given as documents: the world from its documents (memory mark "game:world"), its chunk
// index, then every part; a load or index failure comes back as its text.
std::expected<Game, GameBuildError> build_game_from_core(const WorldDocuments& documents,
                                                         std::span<const std::uint8_t> index, GameOptions options,
                                                         std::unique_ptr<KeyValueStore> store);

// The window the national world is built in: the source's current centre ((0, 0) without one) and
// half-size, both rounded to whole kilometres; (min x, min z, max x, max z).
std::array<double, 4> national_window(const NationalStreamer& national);
// Phones stream less physics ground: caps (or sets) three of the index's phone budgets.
void cap_phone_budgets(WorldIndex& index);

// Builds the game on a national source: the world inside the source's window, then every part.
std::expected<Game, GameBuildError> build_game_for_world(NationalStreamer national, std::span<const std::uint8_t> index,
                                                         GameOptions options, std::unique_ptr<KeyValueStore> store);

// The crop code table of the farm data.
std::string_view crop_name(std::uint8_t code);
std::uint8_t crop_for_farming(std::uint8_t code);

}  // namespace dv::game
