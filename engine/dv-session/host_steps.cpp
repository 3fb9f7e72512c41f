// The session steps the host runs around its tick: audio, the national map's logic tiles and
// index pages, the texture decode context, readiness and the camera override; and the furniture
// handovers and start-area probe of the frame phases.
#include "dv-core/json_read.hpp"
#include "dv-core/num.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/prof.hpp"
#include "dv-data/overlay_index.hpp"
#include "dv-render/manifests.hpp"
#include "dv-session/hooks.hpp"
#include "dv-session/list_elements.hpp"
#include "dv-session/session.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dv::session {

namespace {

// One audio engine call: the "audio" allocation category and the engine's lock around it.
template <class F>
auto with_audio(const std::shared_ptr<LockedAudioEngine>& handle, F&& f) -> std::optional<decltype(f(handle->engine))> {
    core::CategoryScope category(core::MemCategory::Audio);
    if (!handle) return std::nullopt;
    std::lock_guard lock(handle->mutex);
    return f(handle->engine);
}

template <class F>
void with_audio_void(const std::shared_ptr<LockedAudioEngine>& handle, F&& f) {
    core::CategoryScope category(core::MemCategory::Audio);
    if (!handle) return;
    std::lock_guard lock(handle->mutex);
    f(handle->engine);
}

std::string dump_or_empty(const core::Json& list) {
    try {
        return list.dump();
    } catch (...) {
        return "[]";
    }
}

std::string key_list_json(std::vector<std::string> keys) {
    if (keys.empty()) return "[]";
    core::Json list = core::Json::array();
    for (std::string& k : keys) list.push_back(std::move(k));
    return dump_or_empty(list);
}

std::string wanted_files_json(const std::vector<std::pair<std::string, std::string>>& wanted) {
    core::Json list = core::Json::array();
    for (const auto& [id, file] : wanted) list.push_back(wanted_file_json(id, file));
    return dump_or_empty(list);
}

float level01(float v) { return std::isnan(v) ? v : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// ---- audio --------------------------------------------------------------------------------------

bool Session::has_audio_engine() const {
    core::CategoryScope category(core::MemCategory::Audio);
    return static_cast<bool>(audio_engine);
}

std::shared_ptr<LockedAudioEngine> Session::audio_engine_handle() const { return audio_engine; }

void Session::attach_audio_engine(std::uint32_t sample_rate) {
    core::CategoryScope category(core::MemCategory::Audio);
    audio::AudioConfig config;
    config.sample_rate = sample_rate;
    config.phone = phone;
    audio_engine = std::make_shared<LockedAudioEngine>(config);
    // The new engine has no loops running.
    sound_machine.sirens.clear();
    sound_machine.horn = false;
    // The radio's programme starts where the clock stands, so two sessions do not hear the same.
    audio_engine->engine.delta_fm().reseed(saturating_cast<std::uint64_t>(session_clock_now()));
}

void Session::set_audio_muted(bool muted) {
    audio::MixSettingsPatch p;
    p.mute = muted;
    apply_audio_mix(p);
}

void Session::set_audio_hour(float hour) {
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.set_hour(hour); });
}

void Session::set_reverb(bool on) {
    audio::MixSettingsPatch p;
    p.reverb = on;
    apply_audio_mix(p);
}

bool Session::load_sound_bank(const std::string& name, std::span<const std::uint8_t> wav,
                              std::span<const std::uint8_t> json) {
    return with_audio(audio_engine, [&](audio::AudioEngine& e) { return e.load_bank(name, wav, json).has_value(); })
        .value_or(false);
}

bool Session::load_audio_clip(const std::string& name, std::span<const std::uint8_t> wav) {
    return with_audio(audio_engine, [&](audio::AudioEngine& e) { return e.load_clip(name, wav).has_value(); })
        .value_or(false);
}

void Session::apply_audio_mix(const audio::MixSettingsPatch& mix) {
    // The session's changes are never the player's saved mix.
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.apply_settings(mix, nullptr); });
}

void Session::set_mix_levels(float music, float fx_level, float radio, float master, float motor) {
    audio::MixSettingsPatch p;
    p.master = level01(master);
    p.motor = level01(motor);
    p.fx = level01(fx_level);
    p.radio = level01(radio);
    p.music = level01(music);
    apply_audio_mix(p);
}

void Session::set_ambience(bool on, float level) {
    audio::MixSettingsPatch p;
    p.ambience = level;
    p.ambience_enabled = on;
    apply_audio_mix(p);
}

void Session::set_delta_radio(bool on, float level, std::uint8_t station) {
    audio::MixSettingsPatch p;
    p.delta = level01(level);
    p.delta_station = static_cast<std::uint8_t>(station & 3u);
    p.delta_on = on;
    apply_audio_mix(p);
}

void Session::set_engine_sound(bool granular) {
    audio::MixSettingsPatch p;
    p.loops = !granular;
    apply_audio_mix(p);
}

void Session::audio_engine_call(bool speaker) {
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.set_speaker_route(speaker); });
}

bool Session::load_siren(std::span<const std::uint8_t> bytes) {
    return with_audio(audio_engine, [&](audio::AudioEngine& e) { return e.load_siren(bytes).has_value(); }).value_or(false);
}

bool Session::load_boat_clip(const std::string& name, std::span<const std::uint8_t> bytes) {
    return with_audio(audio_engine, [&](audio::AudioEngine& e) { return e.load_boat_clip(name, bytes).has_value(); })
        .value_or(false);
}

bool Session::load_loop_bank(const std::string& name, std::span<const std::uint8_t> json,
                             std::span<const std::uint8_t> wav) {
    return with_audio(audio_engine, [&](audio::AudioEngine& e) { return e.load_loop_bank(name, wav, json).has_value(); })
        .value_or(false);
}

bool Session::load_ambient_bank(std::span<const std::uint8_t> bytes) {
    return with_audio(audio_engine, [&](audio::AudioEngine& e) { return e.load_ambient_manifest(bytes); }).value_or(false);
}

void Session::deliver_ambient_bed(const std::string& key, std::uint32_t rate, std::span<const float> samples) {
    if (!audio_engine) return;
    // The conversion runs before the lock so the mixer thread is not held up.
    auto clip = std::make_shared<audio::Pcm16>(audio::Pcm16::from_f32(rate, std::vector<float>(samples.begin(), samples.end())));
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.deliver_ambient_clip(key, clip); });
}

void Session::audio_file_failed(const std::string& id) {
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.ambient_file_failed(id); });
}

void Session::clip_file_failed(std::string_view kind, const std::string& name) {
    (void)kind;  // every kind backs off the same way
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.boats().file_failed(name); });
}

std::string Session::take_audio_requests_json() {
    return with_audio(audio_engine, [&](audio::AudioEngine& e) { return wanted_files_json(e.take_wanted()); })
        .value_or("[]");
}

std::string Session::take_clip_requests_json() {
    return with_audio(audio_engine,
                      [&](audio::AudioEngine& e) {
                          core::Json list = core::Json::array();
                          for (const auto& [kind, name] : e.take_boat_wanted()) list.push_back(clip_request_json(kind, name));
                          return dump_or_empty(list);
                      })
        .value_or("[]");
}

std::string Session::audio_stats_json() const {
    return with_audio(audio_engine,
                      [&](audio::AudioEngine& e) {
                          const audio::PoliceRadio& r = e.police_radio();
                          const audio::RadioStats& st = r.stats();
                          const double mean = st.latency_count == 0 ? 0.0 : st.sum_latency_ms / st.latency_count;
                          char buf[256];
                          std::snprintf(buf, sizeof buf, "[%u,%u,%zu,%zu,%u,%u,%.0f,%.0f,%.0f]", st.started,
                                        st.clips_started, r.clip_count(), r.pending_count(), st.dropped, st.cut_short,
                                        st.last_latency_ms, st.max_latency_ms, mean);
                          return std::string(buf);
                      })
        .value_or("[0,0,0,0]");
}

void Session::set_delta_ads(bool on) {
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.delta_fm().set_ads(on); });
}

void Session::skip_delta_ad() {
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) {
        if (e.delta_fm().on()) e.delta_fm().skip();
    });
}

void Session::set_delta_province(std::string_view province) {
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.delta_fm().set_province(std::string(province)); });
}

void Session::deliver_delta_track(const std::string& key, std::uint32_t rate, std::span<const float> samples) {
    with_audio_void(audio_engine,
                    [&](audio::AudioEngine& e) { e.delta_fm().deliver_f32(key, std::max<std::uint32_t>(rate, 8000), samples); });
}

void Session::deliver_radio_line(const std::string& key, std::uint32_t rate, std::span<const float> samples) {
    if (!audio_engine) return;
    auto clip = audio::PoliceRadio::prepare_clip(static_cast<float>(rate), std::vector<float>(samples.begin(), samples.end()));
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.police_radio().install_clip(key, std::move(clip)); });
}

void Session::delta_file_failed(const std::string& key) {
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.delta_fm().file_failed(key); });
}

void Session::radio_file_failed(const std::string& key) {
    with_audio_void(audio_engine, [&](audio::AudioEngine& e) { e.police_radio().clip_failed(key); });
}

std::string Session::take_delta_requests_json() {
    return with_audio(audio_engine, [&](audio::AudioEngine& e) { return wanted_files_json(e.delta_fm().take_wanted()); })
        .value_or("[]");
}

std::string Session::take_radio_requests_json() {
    return with_audio(audio_engine, [&](audio::AudioEngine& e) { return key_list_json(e.police_radio().take_urgent_wanted()); })
        .value_or("[]");
}

std::string Session::take_radio_done_json() {
    return with_audio(audio_engine,
                      [&](audio::AudioEngine& e) { return key_list_json(e.police_radio().take_prefetch_wanted()); })
        .value_or("[]");
}

// ---- national map, decode context, readiness, boats ---------------------------------------------

std::pair<double, double> Session::focus_xz() const {
    if (const auto f = game.focus_position()) return *f;
    const auto origin = game.get_origin();
    return {static_cast<double>(view.eye[0]) + origin.first, static_cast<double>(view.eye[2]) + origin.second};
}

std::string Session::wanted_logic_tiles(std::uint64_t max_count) {
    core::Json list = core::Json::array();
    for (auto& [key, path] : game.national_tile_wants(max_count)) {
        std::string p = overlays ? data::overlay_logic_path(*overlays, path) : std::move(path);
        list.push_back(core::Json::array({key, std::move(p)}));
    }
    return dump_or_empty(list);
}

bool Session::put_logic_tile(std::string_view key, std::span<const std::uint8_t> bytes, data::DecodedLogicTile tile) {
    (void)key;
    work_count += 1;
    return game.put_logic_tile(bytes, std::move(tile)).has_value();
}

void Session::logic_tile_missing(std::string_view key) { game.national_tile_missing(key); }

std::optional<std::string> Session::install_index_page(std::span<const std::uint8_t> index,
                                                       std::span<const std::uint8_t> tiles) {
    core::CategoryScope category(core::MemCategory::Index);
    core::ProfScope scope("s.index_page");
    {
        core::ProfScope parse("s.ip_parse");
        auto parsed = render::read_baked_index(index);
        if (!parsed) return parsed.error();
    }
    std::vector<std::uint8_t> merged;
    std::span<const std::uint8_t> tiles_doc = tiles;
    if (overlays) {
        merged = data::merge_overlay_tiles(*overlays, tiles, tile_id_base);
        tiles_doc = merged;
    }
    {
        core::ProfScope game_scope("s.ip_game");
        if (auto err = game.install_national_index(index, tiles_doc)) return err;
    }
    // The renderer's national chunk index is not in this build; its page install is left out.
    assets_wanted.clear();
    assets_wanted_order.clear();
    return std::nullopt;
}

DecodeContext Session::decode_context() const {
    constexpr std::uint64_t kDecodeCap = 16ull * 1024 * 1024;
    DecodeContext ctx;
    if (renderer->settings.phone || renderer->settings.texture_level_drop > 0) ctx.byte_cap = kDecodeCap;
    return ctx;
}

bool Session::chunks_ready_near(double x, double z, double radius) const {
    for (const auto& c : renderer->index.chunks) {
        if (cell_distance_sq(c.cell, x, z) <= radius * radius && !render_chunks.contains(c.key)) return false;
    }
    return true;
}

bool Session::is_ready() const {
    // A world without render chunks has nothing to wait for on the renderer's side.
    const bool chunks_in = renderer->index.chunks.empty() || renderer->stream_counters.resident > 0;
    if (!chunks_in || !game.is_live() || !ring_ready || game.focus_position() || start_machine.starting_up()) return false;
    const auto [x, z] = focus_xz();
    return chunks_ready_near(x, z, renderer->settings.first_ring);
}

std::string Session::boat_reply() const {
    // Boating is not in this build: there is no boat state to report.
    return "{}";
}

// ---- furniture handovers ------------------------------------------------------------------------

void Session::fill_lamps(LampPayload payload, std::array<double, 3> origin) {
    flavour_origin = origin;
    {
        // The lamp fill places lamps only on a national map, which this build does not stream.
        core::ProfScope scope("h.lamp_fill");
    }
    FurnitureHandover h;
    h.cell_index = std::move(payload.cell_index);
    h.render_index = std::move(payload.render_index);
    h.items = std::make_shared<const std::vector<FurnitureItem>>(std::move(payload.items));
    h.lamp_fill = std::move(payload.lamp_fill);
    late_furniture = std::move(h);
    if (payload.street_life) {
        core::ProfScope scope("h.fl_life");
        core::CategoryScope category(core::MemCategory::ActivitiesCameras);
        if (auto text = game.load_street_life(payload.street_life->dump())) session_log("\rstraatleven: " + *text);
    }
}

void Session::set_late_furniture(FurnitureHandover record, std::string_view saved_edits) {
    // The handover carries the player's saved edits ("furnSaved"), never the furniture file itself:
    // the game reads this member as edits, and a whole document there would lose them.
    record.heights.clear();
    // A record delivered without its indexes gets them here, once, off the late-data step's budget.
    if (record.items && !record.items->empty() && record.cell_index.empty()) {
        record.cell_index = furniture_cell_index(*record.items);
        record.render_index = furniture_render_index(*record.items);
    }
    record.saved_edits = saved_edits.empty() ? std::nullopt : std::optional<std::string>(saved_edits);
    record.lamp_fill.reset();
    late_furniture = std::move(record);
}

void Session::probe_ground_ready() {
    // The game keeps the probe's three values: polled, checked and the state (0 not ready, 1 ready,
    // 2 no start area).
    game.start_hold_polled = true;
    const auto area = game.mode ? game.mode->start_area() : std::nullopt;
    if (!area) {
        game.start_hold = 2;
        game.start_hold_option = false;
        return;
    }
    if (showroom_open) {
        game.start_hold = 0;
        return;
    }
    if (game.start_hold == 1) return;
    if (frame_count % 6 != 0 && game.start_hold_option) return;
    game.start_hold_option = true;
    game.start_hold = chunks_ready_near(area->x, area->z, area->radius) ? 1 : 0;
}

}  // namespace dv::session
