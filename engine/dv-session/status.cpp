#include "dv-core/frame.hpp"
#include "dv-core/jobs.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-render/limits.hpp"
#include "dv-session/session.hpp"
#include "dv-session/status_document.hpp"

#include <cmath>

namespace dv::session {

namespace {

// The start-block reason of the game: 0 a chase runs, 1 the player is held, 2 another activity
// runs, 255 nothing blocks. No boating state exists in this build, so only the mode is asked.
std::uint8_t start_block_reason(const game::Game& game) {
    if (!game.mode) return 255;
    if (game.mode->in_chase()) return 0;
    if (game.mode->blocks_activity()) return 1;
    const std::string id = game.mode->id();
    return id == "free" || id == "free_plain" ? 255 : 2;
}

// Whether ready render chunks cover the circle around (x, z). The renderer keeps no positions of
// its streamed chunks in this build: coverage reads as every chunk of the world being in, the
// same test the readiness check makes.
bool chunks_ready_near(const render::Renderer* r, double, double, double) {
    return r && (r->index.chunks.empty() || r->stream_counters.resident > 0);
}

// The game keeps no breakable props or fuel stations yet: its summary is that of a world
// without them.
core::Json breakers_without_props() {
    return core::Json{{"kaaswiel", {0, 0}}, {"bouwsteiger", {0, 0}}, {"tankstation", {0, 0}}, {"fire", 0}};
}

void gather_vehicle(const Session& s, StatusFigures& f) {
    const vehicle::Car& car = s.game.player;
    const vehicle::Vehicle& v = car.vehicle;
    f.x = v.x;
    f.y = v.y;
    f.z = v.z;
    f.heading = v.heading;
    f.speed = v.speed;
    f.gear = v.gear;
    f.rpm = v.engine_rpm;
    f.damage = v.damage;
    f.pose = s.game.player_render_pose().second;
    f.nitro = v.boost_gauge;
    f.nitro_on = v.boost_active;
    f.nitro_burst = s.nitro.active;
    f.throttle = s.controls.throttle;
    f.brake = s.controls.brake;
    f.steer = s.controls.steer;
    f.handbrake = s.controls.handbrake();
    // The game's vehicle diagnostics snapshot is not built: an empty object stands in.
    f.player_smoke = core::Json::object();
    f.driving_camera = s.game.no_camera_override() && !s.showroom_open;
    f.placing = s.game.focus_position();
}

void gather_loading(const Session& s, StatusFigures& f, bool full) {
    const game::Game& g = s.game;
    f.running = g.is_live();
    f.ready = s.is_ready();
    f.ring_ready = s.ring_ready;
    const double ring = s.renderer ? s.renderer->settings.first_ring : 0.0;
    f.ground_ring = chunks_ready_near(s.renderer.get(), f.x, f.z, ring);
    f.ground_under = chunks_ready_near(s.renderer.get(), f.x, f.z, 0.0);
    f.ground_tile = false;  // the game's ground tile table is not in this build
    f.missing = g.missing_ground_tiles();
    f.started = s.started;
    f.drive_frames = s.drive_frames;
    f.drive_first_frame = s.drive_first_frame;
    f.gpu_completed = s.gpu_completion->load(std::memory_order_acquire);
    f.busy_code = start_block_reason(g);
    f.travel_hold_code = g.travel_block_reason();
    f.paused = s.start_machine.paused;
    f.phone = s.phone;
    f.quality = s.quality_machine.name;
    if (std::string region = g.region_id(); !region.empty()) f.region = std::move(region);
    f.game_night = g.night_level();
    f.night_target = g.night_target();
    f.national = g.national_status_json();
    f.breakers = breakers_without_props();
    f.fun = s.fun_status_json(full);
    if (s.audio_engine) {
        std::lock_guard lock(s.audio_engine->mutex);
        f.delta_fm = s.audio_engine->engine.delta_fm().status_json();
    }
    f.work = s.work_count + s.installs;
}

void gather_resources(const Session& s, StatusFigures& f, bool full) {
    if (full) {
        auto sizes = s.content.file_sizes();
        std::vector<AssetFile> files;
        files.reserve(sizes.size());
        for (auto& [path, size] : sizes) files.emplace_back(size, std::move(path));
        f.asset_top = rank_asset_files(std::move(files));
        f.mem_scopes = core::memtrack_scopes_json();
    }
    for (const auto& [path, size] : s.content.file_sizes()) f.asset_bytes += size;
    const core::MemTotals totals = core::memtrack_totals();
    f.heap_live = totals.live;
    f.heap_peak = totals.peak;
    f.heap_owners = core::memtrack_categories_json();
    const game::Game& g = s.game;
    f.phys_mem = g.memory_figures();
    f.physics_chunks = g.get_counters().loaded_chunks;
    f.traffic = g.get_counters().traffic;
    f.steps = g.get_counters().steps;
    f.rebases = g.get_counters().origin_shifts;
    f.origin = g.get_origin();
    f.frames = s.frame_count;
    f.ms_game = s.game_ms;
    f.ms_render = s.render_ms;
    f.draws = s.draws;
    f.installs = s.installs;
    f.staging_bytes = s.staging_bytes();
    if (const render::Renderer* r = s.renderer.get()) {
        const render::StreamCounters& c = r->stream_counters;
        f.chunks = c.resident;
        f.streaming = c.waiting_for_file + c.queued_for_upload + c.queued_for_install != 0;
        f.budget_load = r->settings.load_radius;
        f.budget_drop = r->settings.drop_radius;
        f.budget_far = r->settings.far_distance;
        f.budget_ring = r->settings.first_ring;
        f.residency_bytes = r->settings.residency_budget;
        f.stream_counters = r->stats_snapshot();
        f.buffer_cap = render::geometry_window_limit(r->device.limits());
    }
}

}  // namespace

core::Json Session::status_json(bool full) {
    StatusFigures f;
    gather_vehicle(*this, f);
    gather_loading(*this, f, full);
    gather_resources(*this, f, full);
    // No mode of this build keeps named state machines.
    f.mode_machines = core::Json::object();
    f.start_machine = start_machine.status_json();
    f.quality_machine = quality_machine.status_json();
    f.sound_machine = sound_machine.status_json();
    f.view_machine = view_machine.status_json();
    f.frame_report = core::frame_timer_report();
    f.jobs_status = core::jobs_status();
    return status_document(f, full);
}

}  // namespace dv::session
