// The interface's inbound messages: parsed once, routed by "type", members read leniently.
#include "dv-core/clock.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"
#include "dv-native/host.hpp"
#include "dv-session/session.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string_view>

namespace dv::native {

namespace {

using core::Json;

// A request's correlation id: copied as it came, null when absent.
Json request_id(const Json& m) {
    if (const Json* id = core::member(m, "id")) return *id;
    return nullptr;
}

std::string msaa_override_text(const std::optional<bool>& o) {
    if (!o) return "None";
    return *o ? "Some(true)" : "Some(false)";
}

}  // namespace

std::optional<std::uint8_t> quality_tier_index(std::string_view name) {
    if (name == "laag") return 0;
    if (name == "midden") return 1;
    if (name == "hoog") return 2;
    if (name == "ultra") return 3;
    return std::nullopt;
}

const char* quality_tier_name(std::uint8_t tier) {
    static constexpr const char* kNames[] = {"laag", "midden", "hoog", "ultra"};
    return kNames[tier & 3];
}

std::optional<std::uint8_t> quality_hint(const Json& m) {
    auto text = core::read_text(m, "hint");
    if (!text) text = core::read_text(m, "ceiling");
    if (!text) return std::nullopt;
    return quality_tier_index(*text);
}

std::optional<std::vector<std::uint8_t>> base64_decode(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text->size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : *text) {
        if (c == ' ' || c == '\r' || c == '\n') continue;
        if (c == '=') break;
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> net_base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t g = 0; g < text.size(); g += 4) {
        const bool last = g + 4 == text.size();
        int pad = 0;
        if (last && text[g + 3] == '=') pad = text[g + 2] == '=' ? 2 : 1;
        std::uint32_t acc = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[g + static_cast<std::size_t>(i)];
            if (i >= 4 - pad) {
                acc <<= 6;
                continue;
            }
            const int v = value(c);
            if (v < 0) return std::nullopt;
            acc = (acc << 6) | static_cast<std::uint32_t>(v);
        }
        // Bits the padding leaves unused must be zero.
        if (pad == 1 && (acc & 0xFF) != 0) return std::nullopt;
        if (pad == 2 && (acc & 0xFFFF) != 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(acc >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(acc >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(acc));
    }
    return out;
}

void Host::start_auto_quality(bool use_hint) {
    std::uint8_t current = quality_tier_index(settings.quality).value_or(0);
    if (quality_governor) current = quality_governor->tier();
    const std::uint8_t start = (use_hint && hint_present) ? hint_tier : current;
    const std::uint8_t ceiling = settings.phone ? 2 : 3;
    quality_governor.emplace(start, ceiling);
    if (has_session()) session->set_quality(quality_tier_name(start));
}

void Host::on_memory_warning() {
    if (has_session()) session->on_memory_warning();
    if (!quality_governor) return;
    quality_governor->step_down_capped(core::host_now_ms());
    if (has_session()) session->set_quality(quality_tier_name(quality_governor->tier()));
}

void Host::apply_power(std::uint32_t thermal, bool low_power) {
    power.thermal = static_cast<std::uint8_t>(std::min<std::uint32_t>(thermal, 3));
    power.low_power = low_power;
    power.update(core::host_now_ms());
    update_display_output();
}

void Host::update_display_output() {
    const std::uint8_t thermal = desktop ? (power.thermal >= 3 ? 3 : 0) : power.thermal;
    const bool low = desktop ? false : power.low_power;
    const DisplayChoice next = choose_display_mode(display, thermal, low);
    if (next == display.choice) return;
    core::log_line(std::string("display: ") + output_encoding_name(display.choice.encoding) + " -> " +
                   output_encoding_name(next.encoding) + " (" + gpu::format_name(next.target) + ", " +
                   colour_mode_name(next.colour_mode) + ")");
    display.choice = next;
    colour_mode = apply_to_surface(display, surface_config);
    if (surface) {
        if (auto r = surface->configure(gpu.device, surface_config); !r) core::log_line("surface: " + r.error());
    }
    if (has_session()) {
        session->set_output_format(display.choice.view, static_cast<std::uint8_t>(display.choice.encoding));
        session->set_display_scale(display_scale_factor(display.choice.encoding, display.white_level));
    }
}

void Host::handle_message(std::string_view bytes) {
    const auto parsed = core::parse_json(bytes);
    if (!parsed || !parsed->is_object()) return;
    const Json& m = *parsed;
    const std::string type = core::read_text_or(m, "type", "");
    if (poisoned && type != "init") return;

    // Rows whose effect is entirely on the play session: skipped as a whole without one.
    if (session_only_message(type)) {
        if (has_session()) apply_session_message(type, m);
        return;
    }

    if (type == "init") {
        apply_init(m);
    } else if (type == "msaa") {
        const auto mode = core::read_text(m, "mode");
        if (mode && *mode == "off") msaa_override = false;
        else if (mode && *mode == "on") msaa_override = true;
        else msaa_override.reset();
        core::log_line("msaa: override " + msaa_override_text(msaa_override) + ", verdict " +
                       (msaa_verdict ? "true" : "false"));
    } else if (type == "i18n") {
        i18n_text = core::read_json_text(m, "i18n");
        if (has_session() && i18n_text) session->apply_i18n(*i18n_text);
    } else if (type == "tilt-angle") {
        push_tilt_angle(core::read_f32(m, "rad", 0.0f));
    } else if (type == "mute") {
        muted = core::read_true_only(m, "muted");
        if (has_session()) session->set_audio_muted(muted);
    } else if (type == "boat" || type == "police" || type == "career") {
        // Answered from the session's state only: no session, no reply.
        if (has_session()) answer_session_request(type, m);
    } else if (type == "perf") {
        const bool reset = core::read_true_only(m, "reset");
        emit(Json{{"type", "perf"}, {"id", request_id(m)}, {"summary", perf_summary()}});
        if (reset) {
            frame_ms.clear();
            cpu_ms.clear();
            acquire_ms.clear();
        }
    } else if (type == "diag") {
        emit(Json{{"type", "diag"}, {"id", request_id(m)}, {"diag", Json{{"engine", nullptr}, {"adapter", gpu.adapter_desc}}}});
    } else if (type == "audio-stats") {
        emit(Json{{"type", "audio-stats"},
                  {"rate", sample_rate},
                  {"ready", audio_ready},
                  {"decoded", audio_decoded},
                  {"turboLoaded", turbo_loaded},
                  {"underruns", audio->ring->underruns()},
                  {"aheadMs", audio->target_ms.load()},
                  {"mixed", audio->frames_mixed.load()},
                  {"radio", nullptr}});
    } else if (type == "start") {
        started = true;
        paused = false;
        frame_ms.clear();
        cpu_ms.clear();
        acquire_ms.clear();
        presented = 0;
        if (has_session()) {
            (void)session->profiler_report();
            session->start_driving();
        }
        last_tick_time = 0;
    } else if (type == "pause") {
        const Json* on_member = core::member(m, "on");
        const bool on = core::read_false_only(m, "on");
        paused = on;
        if (has_session()) session->set_paused(on);
        if (on_member && on_member->is_boolean() && !on_member->get<bool>()) {
            audio->ring->request_flush();
            if (started) showroom = false;
        }
        last_tick_time = 0;
    } else if (type == "flush") {
        if (has_session()) session->queue_furniture_save();
        if (pipeline_cache) pipeline_cache->save();
        emit_events();
    } else if (type == "power") {
        apply_power(core::read_u32(m, "thermal", 0), core::read_true_only(m, "lowPower"));
    } else if (type == "asset") {
        // Delivered bytes go to the session's asset store; without a session they are dropped.
        put_asset(core::read_text_or(m, "path", ""), base64_decode(core::read_text(m, "b64")));
    } else if (type == "net") {
        const auto b64 = core::read_text(m, "b64");
        if (!b64) return;
        if (auto bytes = net_base64_decode(*b64)) net_inbox.push(*bytes);
    } else if (type == "net-cmd") {
        const auto text = core::read_text(m, "json");
        if (!text) return;
        if (net_commands.size() > kNetCommandLimit - 1) return;
        net_commands.push_back(*text);
    } else if (type == "hdr") {
        const std::string mode = core::read_text_or(m, "mode", "auto");
        display.policy = (mode == "on" || mode == "aan") ? 1 : (mode == "off" || mode == "uit") ? 2 : 0;
        update_display_output();
    } else if (type == "visible") {
        if (has_session()) session->set_visible(core::read_false_only(m, "visible"));
        last_tick_time = 0;
    } else if (type == "covered") {
        covered = core::read_true_only(m, "on");
        last_tick_time = 0;
    } else if (type == "touchui") {
        touch_ui = core::read_false_only(m, "on");
        update_touch_mode();
    } else if (type == "hw-input") {
        hw_input = core::read_true_only(m, "on");
        update_touch_mode();
    } else if (type == "profile") {
        apply_profile(core::read_true_only(m, "desktop"), core::read_u32(m, "maxFps", 60));
    } else if (type == "command") {
        if (core::read_true_only(m, "privateLocation")) {
            private_location = true;
            player_samples.clear();
        }
        if (auto text = core::read_text(m, "json"); text && has_session()) (void)session->handle_command(*text);
    } else if (type == "quality" || type == "quality-mode") {
        std::string name;
        if (auto n = core::read_text(m, "name")) name = *n;
        else if (auto mode = core::read_text(m, "mode")) name = *mode;
        else name = "auto";
        if (quality_tier_index(name)) {
            quality_governor.reset();
            if (has_session()) session->set_quality(name);
        } else if (name == "auto") {
            bool use_hint = false;
            if (auto hint = quality_hint(m)) {
                hint_present = true;
                hint_tier = *hint;
                const Json* start = core::member(m, "start");
                use_hint = start && start->is_boolean() && start->get<bool>() && !started;
            }
            start_auto_quality(use_hint);
        }
    } else if (type == "controls") {
        set_hw_input(core::read_f32(m, "throttle", 0.0f), core::read_f32(m, "brake", 0.0f),
                     core::read_f32(m, "steer", 0.0f), core::read_u32(m, "flags", 0));
    } else if (type == "showroom") {
        showroom = core::read_false_only(m, "on");
        if (has_session()) session->set_showroom(showroom ? (started ? paused : true) : false);
    } else if (type == "showroom-pos") {
        const auto nx = core::read_number(m, "nx");
        showroom_pos_set = nx.has_value();
        showroom_pos = nx ? static_cast<float>(*nx) : std::numeric_limits<float>::quiet_NaN();
        if (has_session()) session->set_showroom_pos(showroom_pos);
    } else if (type == "touchsettings") {
        const auto text = core::read_text(m, "json");
        if (!text) return;
        if (has_session()) session->apply_touch_settings(*text);
        touch_settings_text = *text;
    } else if (type == "memory-warning") {
        on_memory_warning();
    } else if (type == "audio-settings") {
        audio_settings = m;
        apply_audio_settings();
    } else if (type == "audio-mp3") {
        const std::string kind = core::read_text_or(m, "kind", "");
        const std::string key = core::read_text_or(m, "key", "");
        auto bytes = base64_decode(core::read_text(m, "b64"));
        if (!bytes) {
            deliver_audio(kind, key, std::nullopt);
            return;
        }
        fetch_pool->execute([sender = *results_sender, kind, key, data = std::move(*bytes)]() mutable {
            sender.send(AudioDecoded{kind, key, decode_mp3_pcm(data)});
        });
    } else if (type == "audio-route") {
        speaker_route = core::read_true_only(m, "speaker");
        if (has_session()) session->audio_engine_call(*speaker_route);
    } else if (type == "audio-flush") {
        audio->ring->request_flush();
    }
}

bool session_only_message(std::string_view type) {
    static const std::set<std::string_view, std::less<>> kSessionOnly = {
        "look",     "auto",   "autospeed",     "autoaim",           "tilt",       "timescale",
        "night",    "place",  "camera",        "ui-sfx",            "showroom-turn", "showroom-prefetch",
        "audio-hour", "delta-ads", "delta-skip", "delta-province"};
    return kSessionOnly.contains(type);
}

void Host::apply_session_message(std::string_view type, const Json& m) {
    session::Session& s = *session;
    if (type == "look") {
        const std::array<double, 3> eye{core::read_f64(m, "ex", 0.0), core::read_f64(m, "ey", 0.0), core::read_f64(m, "ez", 0.0)};
        const std::array<double, 3> target{core::read_f64(m, "tx", 0.0), core::read_f64(m, "ty", 0.0),
                                           core::read_f64(m, "tz", 0.0)};
        const bool on = core::read_false_only(m, "on");
        if (core::read_true_only(m, "menu")) s.set_menu_camera(eye, target, on);
        else s.set_camera_override(on, eye, target);
    } else if (type == "auto") {
        s.set_autodrive_on(core::read_true_only(m, "on"));
    } else if (type == "autospeed") {
        s.set_auto_speed(core::read_f64(m, "v", 16.0));
    } else if (type == "autoaim") {
        s.set_auto_aim(core::read_f64(m, "x", 0.0), core::read_f64(m, "z", 0.0), core::read_false_only(m, "on"));
    } else if (type == "tilt") {
        s.set_tilt_steer(core::read_f32(m, "v", 0.0f));
    } else if (type == "timescale") {
        s.set_time_scale(core::read_f32(m, "scale", 1.0f));
    } else if (type == "night") {
        s.toggle_night();
    } else if (type == "place") {
        s.place_player(core::read_f64(m, "x", 0.0), core::read_f64(m, "z", 0.0), core::read_f64(m, "heading", 0.0),
                       core::read_f64(m, "speed", 0.0));
    } else if (type == "camera") {
        (void)s.cycle_camera_view();
    } else if (type == "ui-sfx") {
        s.play_ui_sfx(core::read_text_or(m, "id", ""), core::read_f32(m, "arg", 0.0f));
    } else if (type == "showroom-turn") {
        s.turn_showroom(core::read_f32(m, "radians", 0.0f));
    } else if (type == "showroom-prefetch") {
        s.prefetch_showroom_models(core::read_json_text(m, "ids"));
    } else if (type == "audio-hour") {
        s.set_audio_hour(core::read_f32(m, "hour", 12.0f));
    }
    // "delta-ads", "delta-skip" and "delta-province" steer the Zedov UR radio, which has no
    // controls on the session in this build: accepted and dropped.
}

void Host::answer_session_request(std::string_view type, const Json& m) {
    auto state_of = [](const std::string& text) {
        auto parsed = core::parse_json(text);
        return parsed ? std::move(*parsed) : Json(nullptr);
    };
    if (type == "career") {
        emit(Json{{"type", "career-state"}, {"id", request_id(m)}, {"state", state_of(session->career_state_text())}});
        return;
    }
    // "boat" and "police": a non-empty "cmd" runs that test scenario and answers with no state.
    Json state = nullptr;
    if (const std::string cmd = core::read_text_or(m, "cmd", ""); !cmd.empty()) session->run_scenario(cmd);
    else state = state_of(type == "boat" ? session->boat_reply() : session->mode_state_json());
    emit(Json{{"type", type}, {"id", request_id(m)}, {"state", std::move(state)}});
}

void Host::put_asset(const std::string& path, std::optional<std::vector<std::uint8_t>> bytes) {
    if (!has_session()) return;
    // Only a path this host asked the interface for may be written: an unasked path could
    // replace the world's own documents in the store.
    if (!requested_assets.contains(path) || !path.starts_with("livery/")) return;
    if (bytes) session->content.put(path, std::move(*bytes));
    else session->content.mark_missing(path);
}

}  // namespace dv::native
