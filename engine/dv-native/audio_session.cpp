// The audio bridge's side that needs the session: its audio engine, the host's audio state
// replayed into it, the start-up sounds installed, and the files its engine asks for.
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"
#include "dv-native/host.hpp"
#include "dv-native/net/jobs.hpp"
#include "dv-session/session.hpp"

#include <chrono>

namespace dv::native {

namespace {

using core::Json;

double unix_seconds() {
    const auto d = std::chrono::system_clock::now().time_since_epoch();
    const double s = std::chrono::duration<double>(d).count();
    return s > 0 ? s : 0.0;
}

float read_level(const Json& m, std::string_view key, float fallback) {
    const Json* v = core::member(m, key);
    return v && v->is_number() ? static_cast<float>(v->get<double>()) : fallback;
}

}  // namespace

void Host::attach_audio() {
    if (sample_rate == 0 || !has_session() || session->has_audio_engine()) return;
    session->attach_audio_engine(sample_rate);
    audio->set_engine(session->audio_engine_handle());
    session->set_audio_muted(muted);
    if (speaker_route) session->audio_engine_call(*speaker_route);
    auto queued = std::move(deferred_audio);
    deferred_audio.clear();
    for (auto& msg : queued) install_audio_result(std::move(msg));
    apply_audio_settings();
    session->set_audio_hour(audio_hour_from_unix_seconds(unix_seconds()));
}

void Host::apply_audio_settings() {
    if (!audio_settings || !has_session()) return;
    const Json& m = *audio_settings;
    const auto engine_sound = core::read_text(m, "engineSound");
    session->set_engine_sound(engine_sound && *engine_sound == "granular");
    session->set_reverb(core::read_false_only(m, "reverb"));
    session->set_ambience(core::read_false_only(m, "ambienceEnabled"), read_level(m, "ambience", 0.7f));
    session->set_mix_levels(read_level(m, "music", 0.7f), read_level(m, "fx", 0.8f),
                            read_level(m, "radio", desktop ? 0.85f : 1.0f), read_level(m, "master", 0.8f),
                            read_level(m, "motor", 0.8f));
    std::uint8_t station = 2;
    if (const Json* st = core::member(m, "deltaStation"); st && st->is_number_unsigned())
        station = static_cast<std::uint8_t>(static_cast<std::uint32_t>(st->get<std::uint64_t>()) & 3u);
    const float level = std::clamp(read_level(m, "delta", 0.45f), 0.0f, 1.0f);
    session->set_delta_radio(core::read_false_only(m, "deltaOn"), level, station);
}

void Host::install_audio_result(LoaderMsg msg) {
    if (!has_session()) return;
    if (std::holds_alternative<TurboSound>(msg)) {
        // The turbo loop table has no installer on the session in this build.
        turbo_loaded = false;
    } else if (std::holds_alternative<AmbientDone>(msg)) {
        if (!audio_ready) {
            audio_ready = true;
            audio->ring->reset_underruns();
            emit(Json{{"type", "audio-ready"}});
        }
    } else if (auto* a = std::get_if<AudioAsset>(&msg)) {
        if (a->kind == "bank") (void)session->load_sound_bank(a->name, a->sound, a->meta);
        else if (a->kind == "loop") (void)session->load_loop_bank(a->name, a->meta, a->sound);
        else if (a->kind == "clip" && a->name == "@siren") (void)session->load_siren(a->sound);
        else if (a->kind == "clip") (void)session->load_audio_clip(a->name, a->sound);
        else if (a->kind == "ambient") (void)session->load_ambient_bank(a->meta);
    }
}

void Host::request_audio() {
    if (sample_rate == 0 || !has_session() || !session->has_audio_engine()) return;
    audio->bigger_buffer.store(power.level >= 2);
    if (frame_counter % 4 != 0) return;
    std::vector<Json> out;
    if (auto ambient = core::parse_json(session->take_audio_requests_json()); ambient && ambient->is_array()) {
        for (const Json& e : *ambient) {
            const std::string id = core::read_text_or(e, "id", "");
            const std::string file = core::read_text_or(e, "file", "");
            if (file.empty()) session->audio_file_failed(id);
            else out.push_back(Json{{"type", "audio-wanted"}, {"kind", "ambient"}, {"key", id}, {"path", "/audio/ambient/" + file}});
        }
    }
    if (auto clips = core::parse_json(session->take_clip_requests_json()); clips && clips->is_array()) {
        for (const Json& e : *clips) {
            const std::string kind = core::read_text_or(e, "kind", "");
            const std::string name = core::read_text_or(e, "name", "");
            if (kind != "clip") {
                session->clip_file_failed(kind, name);
                continue;
            }
            fetch_pool->execute([net = net, sender = *results_sender, name,
                                 url = base_url + "/audio/" + core::read_text_or(e, "file", "")]() mutable {
                fetch_audio_file_job(*net, sender, std::string("clip"), name, url);
            });
        }
    }
    for (auto& m : out) emit(std::move(m));
}

}  // namespace dv::native
