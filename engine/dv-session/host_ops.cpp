// The session's small operations for the host's tick and message dispatcher.
#include "dv-core/i18n.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"
#include "dv-core/prof.hpp"
#include "dv-session/hooks.hpp"
#include "dv-session/session.hpp"

#include <algorithm>
#include <cmath>

namespace dv::session {

namespace {

std::string json_array_text(const core::Json& array) {
    try {
        return array.dump();
    } catch (...) {
        return "[]";
    }
}

float clamp_finite(float v, float lo, float hi, float otherwise) { return std::isfinite(v) ? std::clamp(v, lo, hi) : otherwise; }

// A chunk part that failed this often is given up for the session instead of being re-planned forever.
constexpr std::uint32_t kChunkTriesMax = 4;
// First wait after a failure, in frames; it doubles with every further failure.
constexpr std::uint64_t kChunkRetryFrames = 60;

}  // namespace

// ---- output, scale and quality ------------------------------------------------------------------

void Session::set_output_format(gpu::TextureFormat format, std::uint8_t mode) {
    output_target = format;
    display_mode = mode;
    renderer->set_output_format(format, mode);
}

void Session::set_display_scale(float scale) {
    // Only HDR displays (modes 2 and 3) have headroom above white.
    display_scale = (!std::isfinite(scale) || display_mode < 2) ? 1.0f : std::clamp(scale, 1.0f, 8.0f);
    renderer->set_display_headroom(display_scale);
}

void Session::set_render_scale(float scale) {
    const float v = clamp_finite(scale, 0.25f, 1.0f, 1.0f);
    if (std::fabs(v - renderer->render_scale) < 0.0001f) return;
    renderer->set_render_scale(v);
}

float Session::render_scale() const { return renderer->render_scale; }

void Session::set_quality(std::string_view name) {
    if (quality_machine.set(name, start_machine.clock) && quality_machine.power_mode < 2)
        renderer->set_quality_level(QualityLevel::from_name(quality_machine.name));
}

std::string Session::quality_name() const { return quality_machine.name; }

void Session::set_power_mode(std::uint8_t mode) {
    if (!quality_machine.set_power(std::min<std::uint8_t>(mode, 3), start_machine.clock)) return;
    renderer->set_quality_level(quality_machine.power_mode >= 2 ? 0 : QualityLevel::from_name(quality_machine.name));
    power_flag = mode < 3;
    const float density = mode == 0 || mode == 1 ? 1.0f : mode == 2 ? 0.5f : 0.25f;
    fx.set_props_density(1.0f, 1.0f, density);
}

void Session::on_memory_warning() {
    game.telemetry.count_event("oom", "warning", 1.0f);
    quality_machine.memory_warning(start_machine.clock);
    renderer->set_quality_level(quality_machine.power_mode >= 2 ? 0 : QualityLevel::from_name(quality_machine.name));
}

void Session::note_quality_step(bool up) { perf.count_tier_change(up); }

void Session::set_perf_context(std::uint8_t thermal, bool low_power, std::uint32_t target_fps) {
    perf_context = PerfHints{low_power, std::min<std::uint8_t>(thermal, 3), target_fps};
}

bool Session::enable_gpu_timer() { return renderer->enable_gpu_timer(); }

bool Session::msaa_enabled() const { return renderer->sample_count > 1; }

// ---- input, autodrive and game settings ---------------------------------------------------------

void Session::set_hw_input(const scene::Controls& input) {
    hw_input = input;
    // Flags 7 and 8 are the session's own marks; the host never sets them.
    for (std::size_t i = scene::Controls::kHostFlags; i < hw_input.flags.size(); ++i) hw_input.flags[i] = 0;
}

void Session::set_tilt_steer(float v) { tilt_steer_ui = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }

void Session::push_tilt_sample(float radians) { tilt.push_sample(radians); }

Session::TiltSnapshot Session::tilt_snapshot() const {
    const bool live = touch_settings.tilt && tilt.has_reading;
    return TiltSnapshot{tilt.filtered, 0.0f, live, controls.steer};
}

std::optional<float> Session::tilt_reading() const {
    if (!tilt.has_reading) return std::nullopt;
    return tilt.last_raw;
}

void Session::set_auto_aim(double x, double z, bool on) { autodrive_target = AutodriveTarget{on, x, z}; }

void Session::set_auto_speed(double v) { autodrive_speed = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 70.0); }

void Session::set_autodrive_on(bool on) { autodrive_on = on; }

void Session::set_time_scale(float scale) { game.set_time_scale(scale); }

void Session::toggle_night() {
    game.weather[1] = game.weather[1] > 0.5f ? 0.0f : 1.0f;
}

void Session::set_hud_insets(std::array<float, 4> insets) {
    for (float& v : insets)
        if (!(v > 0.0f)) v = 0.0f;
    hud_insets = insets;
}

void Session::set_touch_ui(bool on) { touch_ui = on; }

void Session::apply_touch_settings(std::string_view text) {
    if (const auto doc = core::parse_json(text); doc && doc->is_object())
        if (const auto view = core::read_text(*doc, "camera_view")) game.select_camera_view(*view);
    const auto settings = TouchSettings::parse(text);
    if (!settings) return;
    touch_settings = *settings;
    nitro.per_tap = settings->nitro_per_tap;
}

void Session::set_roof_pack(std::optional<std::string> base) {
    roof_pack = base && !base->empty() ? std::move(base) : std::nullopt;
}
void Session::set_tree_pack(std::optional<std::string> base) {
    tree_pack = base && !base->empty() ? std::move(base) : std::nullopt;
}
void Session::set_facade_pack(std::optional<std::string> base) {
    facade_pack = base && !base->empty() ? std::move(base) : std::nullopt;
}

void Session::set_late_smash(data::smash::Doc data) { late_smash = std::move(data); }

void Session::apply_net_packet(std::span<const std::uint8_t> bytes) {
    // The party protocol is not in this build: packets have nowhere to go.
    (void)bytes;
}

void Session::apply_net_command(std::string_view text) { (void)text; }

std::pair<std::vector<std::string>, std::vector<std::string>> Session::take_net_out() { return {}; }

void Session::apply_i18n(std::string_view text) { core::i18n_apply_message(text); }

void Session::play_ui_sfx(std::string_view name, float value) {
    core::CategoryScope category(core::MemCategory::Audio);
    if (!audio_engine) return;
    std::lock_guard lock(audio_engine->mutex);
    audio_engine->engine.ui_sfx().play(name, value);
}

// ---- camera, showroom and start -----------------------------------------------------------------

void Session::set_menu_camera(std::array<double, 3> eye, std::array<double, 3> target, bool on) {
    if (started) return;
    menu_camera = MenuCamera{on, eye, target};
    game.set_scripted_view(on ? std::optional<game::ScriptedView>(game::ScriptedView{eye, target}) : std::nullopt);
}

void Session::set_camera_override(bool on, std::array<double, 3> eye, std::array<double, 3> target) {
    game.set_scripted_view(on ? std::optional<game::ScriptedView>(game::ScriptedView{eye, target}) : std::nullopt);
}

std::string Session::cycle_camera_view() {
    std::string key = game.cycle_camera_view();
    ui_events.push_back(core::Json{{"type", "hud"}, {"action", "camera"}, {"view", key}});
    return key;
}

void Session::set_showroom_pos(float nx) {
    showroom_pos_set = std::isfinite(nx) ? 1 : 0;
    if (showroom_pos_set) showroom_pos = std::clamp(nx, -0.8f, 0.8f);
}

void Session::turn_showroom(float radians) {
    if (!std::isfinite(radians)) return;
    constexpr float kTwoPi = 6.2831853f;
    showroom_angle = std::fmod(showroom_angle + radians, kTwoPi);
    if (showroom_angle < 0.0f) showroom_angle += kTwoPi;
}

void Session::prefetch_showroom_models(std::string_view ids) {
    constexpr std::size_t kMaxIds = 6;
    showroom_prefetch.clear();
    const auto doc = core::parse_json(ids);
    if (!doc || !doc->is_array()) return;
    std::size_t seen = 0;
    for (const core::Json& id : *doc) {
        if (seen == kMaxIds) break;
        ++seen;
        if (!id.is_string()) continue;
        const std::uint16_t model = game.vehicle_model_id(id.get_ref<const std::string&>());
        if (std::find(showroom_prefetch.begin(), showroom_prefetch.end(), model) == showroom_prefetch.end())
            showroom_prefetch.push_back(model);
    }
}

void Session::place_player(double x, double z, double heading, double speed) {
    const auto before = game.focus_position();
    game.request_travel(x, z, heading, speed);
    if (refocus_streaming(before)) {
        ring_ready = false;
        ring_wait_since.reset();
    }
}

void Session::run_scenario(std::string_view name) { game.command(name); }

bool Session::refocus_streaming(std::optional<std::pair<double, double>> last) {
    const auto focus = game.focus_position();
    if (!focus) return false;
    if (last && last->first == focus->first && last->second == focus->second) return false;
    game.recenter_national(focus->first, focus->second);
    return true;
}

// ---- pause, visibility and idling ---------------------------------------------------------------

void Session::set_visible(bool on) {
    visible = on;
    perf.reset();
    last_render_now = 0.0;
    if (!on) hw_input = scene::Controls{};
}

bool Session::is_idle() const { return start_machine.paused || showroom_open || !visible; }

// ---- chunks, assets and installs ----------------------------------------------------------------

bool Session::chunk_still_wanted(const std::string& key) const {
    if (game.chunk_wanted(key)) return true;
    // Otherwise the renderer keeps a chunk it knows within its drop distance of the focus.
    const auto [x, z] = focus_xz();
    for (const auto& c : renderer->index.chunks) {
        if (c.key != key) continue;
        const double drop = renderer->settings.drop_radius;
        return cell_distance_sq(c.cell, x, z) <= drop * drop;
    }
    return false;
}

void Session::install_render_chunk(const core::Json& doc) {
    const std::string key = doc.is_object() ? core::read_text_or(doc, "key", "") : std::string();
    if (key.empty()) return;
    render_chunks.insert(key);
    auto& c = renderer->stream_counters;
    c.installs = c.installs < UINT32_MAX ? c.installs + 1 : c.installs;
    c.resident = static_cast<std::uint32_t>(std::min<std::size_t>(render_chunks.size(), UINT32_MAX));
}

void Session::install_game_chunk(const std::string& key, game::GameChunk chunk) {
    core::CategoryScope category(core::MemCategory::WorldGraphPhysics);
    work_count += 1;
    assets_wanted.erase(key);
    std::erase(assets_wanted_order, key);
    retired_chunks.insert(chunk.key);
    chunk_failures.erase(key);
    game::queue_chunk_job(game, std::move(chunk));
}

void Session::forget_chunk(const std::string& key) {
    if (render_chunks.erase(key) != 0)
        renderer->stream_counters.resident = static_cast<std::uint32_t>(std::min<std::size_t>(render_chunks.size(), UINT32_MAX));
    assets_wanted.erase(key);
    std::erase(assets_wanted_order, key);
    game.cancel_chunk_request(key);
}

void Session::forget_chunk_parts(const std::string& key, bool render_part, bool game_part) {
    // Each give-up counts as a failure of the chunk: it may be asked for again only after a wait
    // that doubles every time, and never after kChunkTriesMax failures.
    ChunkFailure& f = chunk_failures[key];
    f.tries = f.tries < UINT32_MAX ? f.tries + 1 : f.tries;
    const std::uint32_t shift = std::min<std::uint32_t>(f.tries - 1, 16);
    f.retry_at_frame = frame_count + (kChunkRetryFrames << shift);
    (void)render_part;  // the renderer's chunk streaming is not built: nothing to requeue there
    if (game_part) {
        assets_wanted.erase(key);
        std::erase(assets_wanted_order, key);
        game.cancel_chunk_request(key);
    }
}

bool Session::chunk_may_retry(const std::string& key) const {
    const auto it = chunk_failures.find(key);
    if (it == chunk_failures.end()) return true;
    return it->second.tries < kChunkTriesMax && frame_count >= it->second.retry_at_frame;
}

bool Session::texture_resident(const std::string& name) const { return renderer->texture_resident(name); }

std::string Session::take_asset_requests() {
    core::Json list = core::Json::array();
    for (std::string& path : content.take_wanted()) list.push_back(std::move(path));
    return json_array_text(list);
}

std::uint64_t Session::staging_bytes() const {
    // Upload staging belongs to the renderer's chunk streaming, which holds nothing in this build.
    return 0;
}

std::optional<std::uint64_t> Session::gpu_range(std::string_view path) const {
    // The renderer keeps no GPU texture manifest ranges yet; the host falls back to its own table.
    (void)path;
    return std::nullopt;
}

void Session::update_memory_gauges() {
    // A chunk costs what its index entry says it weighs; one the index does not list costs nothing.
    const auto cost = [&](std::string_view key) -> std::uint64_t {
        for (const auto& c : renderer->index.chunks)
            if (c.key == key) return c.bytes;
        return 0;
    };
    std::uint64_t resident = 0;
    for (const std::string& key : render_chunks) resident = sat_add(resident, cost(key));
    for (const std::string& key : assets_wanted) resident = sat_add(resident, cost(key));
    std::uint64_t queued = 0;
    for (const game::ChunkJob& job : game.chunk_jobs) queued = sat_add(queued, cost(job.chunk.key) / 2);
    core::mem_budget_set_used(core::BudgetSlot::Slot0, resident);
    core::mem_budget_set_used(core::BudgetSlot::Slot1, staging_bytes());
    core::mem_budget_set_used(core::BudgetSlot::Slot2, queued);
}

// ---- events out ---------------------------------------------------------------------------------

std::string Session::take_events_json() {
    if (ui_events.empty()) return "[]";
    core::Json list = core::Json::array();
    for (core::Json& e : ui_events) list.push_back(std::move(e));
    ui_events.clear();
    return json_array_text(list);
}

void Session::queue_furniture_save() {
    // The street furniture editor is not in this build, so there are never unsaved edits.
}

// ---- queries and reports ------------------------------------------------------------------------

std::string Session::mode_state_json() const { return game.mode_state_json(); }

std::string Session::career_state_text() const { return "{}"; }

std::uint64_t Session::game_work_pending() const { return game.work_pending(); }

std::uint32_t Session::stream_pending() const { return 0; }

float Session::gpu_frame_ms() const { return gpu_timing->load(std::memory_order_relaxed); }

Session::GpuTimeSample Session::gpu_time_sample() const {
    if (renderer->gpu_timer_ready())
        if (const auto ms = renderer->gpu_frame_ms()) return {true, *ms, false};
    const float shared = gpu_frame_ms();
    return {shared > 0.0f, shared, true};
}

std::pair<bool, float> Session::gpu_frame_ms_smoothed() const {
    if (renderer->gpu_timer_ready())
        if (const auto ms = renderer->gpu_frame_ms_median()) return {true, *ms};
    const GpuTimeSample s = gpu_time_sample();
    return {s.has, s.ms};
}

std::string Session::device_lost_text() const {
    std::lock_guard lock(gpu_error->mutex);
    return gpu_error->text.value_or(std::string());
}

std::string Session::profiler_report() { return core::profiler_report(); }

}  // namespace dv::session
