#pragma once
// The session's status document as plain figures and the one builder that writes them. The session
// gathers the figures between two frames (only reading); the builder knows nothing of the session,
// so every rule of the document (the two forms, null for what is not finite, sorted keys, the
// machines and frame members) is kept and tested here.
#include "dv-core/json_write.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dv::session {

// One touch zone of the HUD as the status lists it.
struct StatusZone {
    std::string action;  // the zone's touch action name ("Gas", "Brake", .., "Map")
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// One stored file of the asset store: its size and path.
using AssetFile = std::pair<std::uint64_t, std::string>;

struct StatusFigures {
    // ---- the player's vehicle, controls and touch layout ----
    double x = 0.0, y = 0.0, z = 0.0;
    double heading = 0.0;
    double speed = 0.0;  // m/s, signed as the car holds it
    std::int32_t gear = 0;
    double rpm = 0.0;
    double damage = 0.0;
    std::array<float, 3> pose{};  // physics-frame position, narrowed from 64-bit differences
    double nitro = 0.0;
    bool nitro_on = false;
    bool nitro_burst = false;
    float throttle = 0.0f, brake = 0.0f, steer = 0.0f;
    bool handbrake = false;
    core::Json player_smoke = core::Json::object();
    bool vehicle_textured = false;
    bool water_return = false;
    bool driving_camera = false;
    std::optional<std::pair<double, double>> placing;
    std::vector<StatusZone> buttons;
    std::optional<std::array<float, 4>> steer_zone;  // x, y, w, h

    // ---- loading, readiness and world state ----
    bool running = false;  // the game's running flag
    bool ready = false;
    bool ring_ready = false;
    bool ground_ring = false, ground_under = false, ground_tile = false;
    std::uint64_t missing = 0;
    bool started = false;
    std::uint32_t drive_frames = 0;
    std::uint64_t drive_first_frame = 0;
    std::uint64_t gpu_completed = 0;  // frames the GPU has completed
    std::uint8_t busy_code = 255;     // start-block reason
    std::uint8_t travel_hold_code = 255;
    bool paused = false;
    bool phone = false;
    std::string quality;
    std::optional<std::string> region;
    std::string street;
    std::optional<float> night_blend;  // the renderer's blend while its night mode is on
    float game_night = 0.0f;
    float night_target = 0.0f;
    core::Json national;  // null without a national layer
    core::Json facts = core::Json::object();
    core::Json breakers = core::Json::object();
    core::Json fun = core::Json::object();
    core::Json delta_fm;  // null without an audio engine or status
    std::uint64_t work = 0;

    // ---- memory, streaming and GPU ----
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
    std::vector<AssetFile> asset_top;  // already ranked; only the full form writes it
    std::uint64_t asset_bytes = 0;
    std::string mem_scopes;  // the tracker's scope report text; only the full form writes it
    std::uint64_t heap_live = 0, heap_peak = 0;
    std::string heap_owners;  // the tracker's category report text
    std::array<std::uint64_t, 8> phys_mem{};
    float budget_load = 0.0f, budget_drop = 0.0f, budget_far = 0.0f, budget_ring = 0.0f;
    std::uint64_t residency_bytes = 0;
    bool streaming = false;
    std::uint64_t physics_chunks = 0;
    std::uint64_t traffic = 0;
    std::uint64_t steps = 0;
    std::uint64_t frames = 0;
    std::uint32_t rebases = 0;
    std::pair<double, double> origin{0.0, 0.0};
    float ms_game = 0.0f, ms_render = 0.0f;
    std::uint32_t draws = 0, installs = 0;
    std::uint64_t staging_bytes = 0;
    std::uint64_t road_graph_payload_bytes = 0;
    std::array<std::uint32_t, 9> stream_counters{};
    std::uint64_t max_request = 0;
    std::uint64_t buffer_cap = 0;  // the renderer's instance-buffer cap
    std::uint32_t dropped_draws = 0, alloc_failures = 0;

    // ---- state machines ----
    core::Json mode_machines = core::Json::object();
    core::Json start_machine, quality_machine, sound_machine, view_machine;
    core::Json frame_report;  // the frame timer report, its "machine" member still inside
    core::Json jobs_status;   // the job driver status
};

// The whole document; `full` selects the full form (file ranking and memory scopes).
core::Json status_document(const StatusFigures& figures, bool full);

// Moves the frame timer's machine into "machines" and hangs the job status under "frame".
void status_attach_frame_jobs(core::Json& doc, core::Json jobs, core::Json frame);

// The ten largest files, largest first; equal sizes by path in descending byte order.
std::vector<AssetFile> rank_asset_files(std::vector<AssetFile> files);

// The 256 m ground tile under a world position: floor of each coordinate over 256, saturated to
// 32 bits, not a number giving 0.
std::pair<std::int32_t, std::int32_t> ground_tile_at(double x, double z);

// The key the game's ground tile table files a tile under: column high, row low.
std::uint64_t ground_tile_key(std::int32_t column, std::int32_t row);

// The hand-over flag: started, at least one ready frame, and the first of them completed by the GPU.
bool handoff_on_screen(bool started, std::uint32_t drive_frames, std::uint64_t drive_first_frame,
                       std::uint64_t completed);

}  // namespace dv::session
