// The phases of a full frame after the gates: warm-up, chunk installation and late data, controls,
// the game step and what follows it, the frame's interface events, haptics and the audio frame, and
// the host tail with the readiness latches.
#include "dv-core/frame.hpp"
#include "dv-core/jobs.hpp"
#include "dv-core/num.hpp"
#include "dv-core/prof.hpp"
#include "dv-game/game/chunk_jobs.hpp"
#include "dv-render/shaders.hpp"
#include "dv-core/perf.hpp"
#include "dv-core/thread.hpp"
#include "dv-session/flavour_run.hpp"
#include "dv-session/hooks.hpp"
#include "dv-session/session.hpp"
#include "dv-session/ui.hpp"
#include "dv-session/update_steps.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

namespace dv::session {

namespace {

// How far ahead of a moving player the ring must be ready: 60 s of travel.
constexpr double kRingLookAhead = 60.0;
// Fleet models visited per fast-start call without the "fast_start" switch.
constexpr std::uint64_t kSlowStartModels = 16;
// A refused nitro press blocks the next tick sound for this long.
constexpr float kNitroTickCooldown = 0.45f;
constexpr std::size_t kHornFlag = 3;
// Street flavour runs at most twice a second.
constexpr float kFlavourEvery = 0.5f;

std::uint32_t count_u32(std::size_t n) { return saturating_cast<std::uint32_t>(n); }

}  // namespace

// ---- warm-up ----

std::pair<bool, std::uint64_t> Session::fast_start_models() {
    drive_view = true;
    fast_start_hold = true;
    // The renderer keeps no GPU vehicle models of its own yet, so every fleet model counts as
    // installed: a visit never starts a load, never costs time and never stops the walk early.
    const std::uint64_t count = renderer && renderer->fleet ? renderer->fleet->index.types.size() : 0;
    const std::uint64_t limit = render::trick_enabled("fast_start") ? count : kSlowStartModels;
    if (models_loaded < count) models_loaded = std::min(count, models_loaded + limit);
    return {true, count};
}

void Session::warm_step() {
    start_machine.clock += dt;
    if (!start_machine.starting_up()) return;  // the renderer preloads no vehicle models yet

    const bool fast = render::trick_enabled("fast_start");
    const auto [flag, count] = fast_start_models();
    StartInput in;
    in.frame_ms = dt * 1000.0f;
    in.base_level = quality_machine.base_level();
    in.world_in = game.is_live() && ring_ready;
    in.models_ready = models_loaded >= count && flag;
    in.content_idle = content.pending_count() == 0;
    in.fast = fast;
    const StartStep step = start_machine.update(in);
    if (step.began) game.paused = false;
    if (step.probe != kNoLevel) {
        quality_machine.set_override(step.probe == in.base_level ? kNoOverride : step.probe, start_machine.clock);
        if (renderer) renderer->set_quality_level(step.probe);
    }
    if (step.finished) {
        game.paused = true;
        fast_start_hold = false;
    }
}

// ---- chunks and late data ----

std::size_t Session::run_chunk_install(double budget_ms) {
    if (game.work_pending() == 0) return 0;
    return game::install_chunk_jobs(game, budget_ms).size();
}

void Session::chunk_step() {
    const bool unbudgeted = !game.is_live() || !ring_ready || start_machine.starting_up();
    core::jobs_begin_frame(unbudgeted);
    const double b = chunk_budget(unbudgeted, chunk_budget_ms, phone);
    game.chunk_time = 0.0;

    double install_ms = 0.0;
    if (game.work_pending() != 0) {
        const core::JobGrant grant = core::jobs_request_budget(core::JobKind::ChunkInstall, b);
        if (grant.granted) {
            const core::PhaseScope jobs(core::FramePhase::Jobs);
            const double t0 = core::prof_now();
            const std::size_t n = run_chunk_install(grant.ms);
            install_ms = core::prof_now() - t0;
            core::jobs_record_run(core::JobKind::ChunkInstall, grant.ms, install_ms, game.work_pending() != 0);
            installs = sat_add<std::uint32_t>(installs, count_u32(n));
        }
    } else {
        core::jobs_set_pending(core::JobKind::ChunkInstall, false);
    }

    if (!late_furniture && !late_smash) {
        core::jobs_set_pending(core::JobKind::LateData, false);
        return;
    }
    const core::ProfScope late("h.late_data");
    late_data_step(b, install_ms);
}

void Session::late_data_step(double chunk_budget_ms, double install_ms) {
    const core::JobGrant grant =
        core::jobs_request_budget(core::JobKind::LateData, late_data_budget(chunk_budget_ms, install_ms));
    if (!grant.granted) return;
    const core::PhaseScope jobs(core::FramePhase::Jobs);
    const double t0 = core::prof_now();
    bool more = false;
    bool reach_smash = true;
    if (late_furniture) {
        FurnitureHandover& h = *late_furniture;
        const std::size_t count = h.items ? h.items->size() : 0;
        const auto& items = h.items;
        const bool done = fill_ground_heights(
            count, [&items](std::size_t i) { return std::array<double, 2>{(*items)[i].x, (*items)[i].z}; },
            [this](double x, double z) { return game.world.ground_height(x, z); }, h.heights, grant.ms,
            [] { return core::prof_now(); });
        if (done) {
            FurnitureHandover record = std::move(h);
            late_furniture.reset();
            install_furniture(std::move(record), game, fx);
            more = late_smash.has_value();
            reach_smash = false;
        } else {
            more = true;
            reach_smash = std::isinf(chunk_budget_ms);
        }
    }
    if (late_smash && reach_smash) {
        data::smash::Doc doc = std::move(*late_smash);
        late_smash.reset();
        try {
            game.install_smash_data(doc);
        } catch (const std::logic_error& e) {
            // Breakable buildings are optional content: a game without them plays on.
            session_log(std::string("smash data left out: ") + e.what());
        }
        more = late_furniture.has_value();
    }
    core::jobs_record_run(core::JobKind::LateData, grant.ms, core::prof_now() - t0, more);
}

// ---- street flavour ----

void Session::flavour_phase() {
    if (flavour_worker) {
        auto reply = take_flavour_reply(*this);
        if (!reply) return;  // the worker is still running
        if (*reply) fill_lamps(std::move(**reply), flavour_origin);
    }
    if (!flavour_state) return;
    flavour_timer -= dt;
    if (flavour_timer > 0.0f || !game.is_live() || late_furniture) return;

    const core::ProfScope scope("h.flavour");
    flavour_timer = kFlavourEvery;
    const double x = game.player.vehicle.x;
    const double z = game.player.vehicle.z;
    flavour_origin = {x, z, flavour_origin[2]};
    if (core::background_threads_enabled() && core::frame_active()) {
        start_flavour_run(*this, x, z, core::spawn_named);
    } else if (auto payload = flavour_step(*flavour_state, x, z)) {
        fill_lamps(std::move(*payload), flavour_origin);
    }
}

// ---- controls ----

void Session::controls_step() {
    if (start_machine.phase() == StartPhase::WarmRun) {
        controls = warm_run_controls();
        return;
    }
    // The touch controls contribute the interface's tilt steer; the HUD's own buttons are not drawn
    // by this renderer.
    scene::Controls touch;
    if (touch_ui) touch.steer = tilt_steer_ui;

    bool nitro_flag = touch.nitro();
    if (game.input_blocked()) {
        nitro.reset();
    } else {
        vehicle::Vehicle& car = game.player.vehicle;
        const bool was_active = nitro.active;
        const float charge = static_cast<float>(car.boost_gauge);
        const bool braking = touch.brake > 0.0f || hw_input.brake > 0.0f;
        const bool handbrake = hw_input.handbrake() || touch.handbrake();
        const NitroStep step = nitro.step(touch.nitro(), charge, car.boost_active, braking, handbrake, dt);
        if (step.active) {
            touch.throttle = 1.0f;
            touch.brake = 0.0f;
        }
        nitro_flag = step.active;
        if (step.spent) car.boost_gauge = 0.0;
        if (step.refused) {
            nitro_tick_cooldown = kNitroTickCooldown;
            pending_haptics.emplace_back("tick", 0.3f);
        }
        if (was_active && static_cast<double>(charge) <= static_cast<double>(0.03f) && !nitro.active)
            pending_haptics.emplace_back("nitro_empty", 0.35f);
        if (touch_ui) {
            if (const auto signal = nitro.charge_signal(charge))
                pending_haptics.emplace_back("nitro_ready", *signal == NitroSignal::Full ? 0.5f : 0.35f);
        }
    }
    nitro_tick_cooldown = std::max(0.0f, nitro_tick_cooldown - dt);
    controls = merge_controls(hw_input, touch, nitro_flag);
}

// ---- the game step and after it ----

scene::FrameOutput Session::game_step() {
    core::frame_phase_enter(core::FramePhase::Sim);
    const core::ProfScope scope("h.game");
    const game::ViewPose pose{view.eye, view.dir, view.fov, view.aspect};
    return game::game_frame(game, dt, pose, controls);
}

void Session::after_game_step(scene::FrameOutput& out) {
    const bool clip = game.clip_active();
    if (clip != (clip_flags != 0)) {
        clip_flags = clip ? 1 : 0;
        drive_view = !clip && !game.paused;
        fast_start_hold = false;
    }
    {
        const core::ProfScope retire("h.retire");
        for (const std::string& key : game.take_retired_chunks()) retired_chunks.erase(key);
    }
    {
        const core::ProfScope heights("h.ground_heights");
        const std::uint32_t generation = game.national_build_count();
        if (generation != ground_gen) ground_gen = generation;
    }
    count_sim_steps(game.get_counters().steps, last_sim_steps, sim_step_histogram);
    view.eye = out.camera.eye;
    view.dir = forward_of(out.camera.orientation);
    view.fov = out.camera.fov_degrees * std::numbers::pi_v<float> / 180.0f;
}

void Session::events_step() {
    for (const scene::UiEvent& event : game.take_ui_events()) {
        if (const auto* started_mode = std::get_if<scene::UiEvent::ModeStarted>(&event.body);
            started_mode && started_mode->id != "farm")
            farm_overlay.reset();
        if (auto json = serialize_event(event)) ui_events.push_back(std::move(*json));
    }
    for (auto& [key, value] : game.hub.take_write_log())
        ui_events.push_back(core::Json{{"type", "persist"}, {"key", std::move(key)}, {"value", std::move(value)}});
}

// ---- haptics and the audio frame ----

void Session::audio_step(const scene::FrameOutput& out) {
    std::vector<audio::AudioRequest> requests = game.take_audio_requests();
    const vehicle::Vehicle& car = game.player.vehicle;

    HapticInput in;
    in.gear = car.gear;
    in.nitro_on = car.boost_active;
    in.boost_level = static_cast<float>(car.boost_blend);
    in.tyre_damage = car.tyres.has_damage();
    in.water_return = game.player.in_water_return();
    in.speed = std::abs(car.speed);
    in.drift = car.slip_angle;
    for (const audio::AudioRequest& r : requests)
        if (const auto* crash = std::get_if<audio::request::Crash>(&r)) in.crash_strengths.push_back(crash->strength);
    std::vector<Haptic> pulses;
    haptic_pulses(haptic_memory, in, dt, pulses);
    for (auto& [kind, strength] : pending_haptics) pulses.push_back({std::move(kind), strength});
    pending_haptics.clear();
    for (const Haptic& h : pulses) ui_events.push_back(haptic_event(h));

    audio_sources = game.audio_sources;
    if (!audio_engine) return;

    const bool horn = controls.flags[kHornFlag] != 0;
    const auto [origin_x, origin_z] = game.get_origin();
    {
        const std::lock_guard lock(audio_engine->mutex);
        audio::AudioEngine& engine = audio_engine->engine;
        for (const audio::AudioRequest& r : requests) {
            // Horn and loop switches reach the engine only through the sound-level machine.
            if (std::holds_alternative<audio::request::HornHeld>(r) || std::holds_alternative<audio::request::LoopOn>(r))
                continue;
            engine.request(r);
        }
        std::vector<std::uint32_t> sirens;
        sirens.reserve(audio_sources.size());
        for (const audio::AudioSource& s : audio_sources) sirens.push_back(s.id);
        sound_machine.update(sirens, horn, start_machine.clock, engine);
    }

    audio::AudioFrame frame;
    frame.listener.position = {static_cast<float>(view.eye[0] + origin_x), view.eye[1],
                               static_cast<float>(view.eye[2] + origin_z)};
    frame.listener.forward = {view.dir[0], view.dir[1], view.dir[2]};
    frame.player.model_id = car.model_id;
    frame.player.speed = static_cast<float>(car.speed);
    frame.player.forward = {static_cast<float>(std::sin(car.heading)), 0.0f, static_cast<float>(std::cos(car.heading))};
    frame.player.brake = controls.brake;
    frame.player.gear = static_cast<std::uint8_t>(std::clamp(car.gear, 0, 8));
    frame.player.airborne = car.airborne ? 1 : 0;
    frame.player.boost = car.boost_active ? 1 : 0;
    frame.player.horn = horn ? 1 : 0;
    frame.player.vehicle_kind = 0;
    frame.vehicles = game.audio_vehicles;
    frame.sources = audio_sources;
    frame.rain = out.ambience.rain;
    frame.in_chase = game.mode_in_chase();
    frame.paused = start_machine.paused;

    const std::lock_guard lock(audio_engine->mutex);
    audio::AudioEngine& engine = audio_engine->engine;
    engine.update(dt, frame);
    while (const auto notice = engine.delta_fm().take_event()) ui_events.push_back(engine.delta_fm().now_playing_json(*notice));
}

// ---- host tail ----

void Session::check_ring_ready(double now_ms, std::array<float, 2> focus, double origin_x, double origin_z) {
    if (ring_ready) return;
    const double radius = renderer->settings.first_ring;
    const bool near_focus = chunks_ready_near(focus[0] + origin_x, focus[1] + origin_z, radius);
    const vehicle::Vehicle& car = game.player.vehicle;
    bool near_player = chunks_ready_near(car.x, car.z, radius);
    if (near_player && (car.vx != 0.0 || car.vz != 0.0))
        near_player = chunks_ready_near(car.x + kRingLookAhead * car.vx, car.z + kRingLookAhead * car.vz, radius);
    ring_check(ring_ready, ring_wait_since, now_ms, near_focus, near_player);
}

void Session::host_tail(double now_ms, std::array<float, 3> focus) {
    probe_ground_ready();
    if (frame_count % 3 == 0) {
        const auto [ox, oz] = game.get_origin();
        check_ring_ready(now_ms, {focus[0], focus[2]}, ox, oz);
    }
}

void Session::view_step() {
    ViewBits bits;
    bits.started = started;
    bits.paused = start_machine.paused;
    bits.camera = game.scripted_view().has_value();
    bits.studio = showroom_open;
    bits.dusk = dusk;
    bits.hud = drive_view && !fast_start_hold;
    view_machine.update(bits, start_machine.clock);
}

}  // namespace dv::session
