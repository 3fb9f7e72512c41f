#include "dv-native/host.hpp"

#include "dv-core/clock.hpp"
#include "dv-core/env.hpp"
#include "dv-core/frame.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"
#include "dv-core/num.hpp"
#include "dv-core/playtel.hpp"
#include "dv-native/msaa_file.hpp"
#include "dv-native/perf_report.hpp"
#include "dv-session/session.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace dv::native {

namespace {
double now_s() { return core::host_now_ms() / 1000.0; }

// Read once per process: a fixed amount of processor time burnt per frame, for pacing tests.
double frame_busy_ms() {
    static const double v = [] {
        const char* text = std::getenv("DV_FRAME_BUSY_MS");
        if (!text) return 0.0;
        char* end = nullptr;
        const double d = std::strtod(text, &end);
        if (end == text || *end != '\0' || !std::isfinite(d)) return 0.0;
        return d;
    }();
    return v;
}
}  // namespace

// ---- stage -------------------------------------------------------------------------------------

const char* fsm_state_name(const HostStage& s) {
    switch (s.kind) {
    case HostStageKind::Idle: return "Idle";
    case HostStageKind::Fetching: return "Fetching";
    case HostStageKind::Staged: return "Staged";
    case HostStageKind::Building: return "Building";
    case HostStageKind::Live: return "Live";
    case HostStageKind::Failed: return "Failed";
    case HostStageKind::Poisoned: return "Poisoned";
    }
    return "Idle";
}

void HostStageMachine::set(HostStage next, std::string_view why, double t) {
    if (fsm.current.kind == HostStageKind::Poisoned) return;
    if (std::string_view(fsm_state_name(next)) != fsm.state) {
        auto text = std::make_shared<std::string>(why);
        fsm.go(std::move(next), text->c_str(), t);
        why_text = std::move(text);
    } else {
        fsm.current = std::move(next);
    }
}

void HostStageMachine::reset_to_idle(std::string_view why, double t) {
    if (fsm.current.kind == HostStageKind::Idle) return;
    auto text = std::make_shared<std::string>(why);
    fsm.go(HostStage{}, text->c_str(), t);
    why_text = std::move(text);
}

core::Json HostStageMachine::status_json() const {
    core::Json j = fsm.status_json();
    if (fsm.current.kind == HostStageKind::Failed) j["reason"] = fsm.current.failed_text;
    return j;
}

// ---- governors and queues ----------------------------------------------------------------------

bool NetInbox::push(std::span<const std::uint8_t> data) {
    if (data.size() < 2 || data.size() > 1024) return false;
    if (packets.size() >= kLimit) packets.pop_front();
    packets.emplace_back(data.begin(), data.end());
    return true;
}

std::int32_t take_outgoing_packet(std::deque<std::vector<std::uint8_t>>& queue, std::uint8_t* buffer,
                                  std::uint32_t capacity) {
    if (queue.empty()) return 0;
    const auto len = static_cast<std::int32_t>(std::min<std::size_t>(queue.front().size(), INT32_MAX));
    if (!buffer || static_cast<std::uint64_t>(len) > capacity) return -len;
    std::memcpy(buffer, queue.front().data(), static_cast<std::size_t>(len));
    queue.pop_front();
    return len;
}

// ---- record ------------------------------------------------------------------------------------

Host::Host(GpuRecord g, std::uint32_t w, std::uint32_t h, float s, std::optional<std::string> cache)
    : gpu(std::move(g)), cache_folder(std::move(cache)), width(std::max(w, 1u)), height(std::max(h, 1u)), scale(s) {
    std::optional<std::filesystem::path> folder;
    if (cache_folder) folder = std::filesystem::path(*cache_folder);
    net = std::make_shared<ContentNet>(folder);
    auto saved = load_msaa_record(folder);
    msaa_verdict = saved.verdict;
    msaa.on = saved.verdict;
    msaa_file = std::move(saved.file);
    perf_file = perf_report_path(cache_folder);
    fetch_pool = std::make_shared<WorkerPool>("dv-fetch", 4);
    auto [tx, rx] = core::channel<LoaderMsg>();
    results_sender = std::move(tx);
    results = std::make_shared<LoaderReceiver>(std::move(rx));
    settings.width = width;
    settings.height = height;
    settings.scale = scale;
    surface_config.width = width;
    surface_config.height = height;
    colour_mode = apply_to_surface(display, surface_config);
}

void Host::open_pipeline_cache() {
    std::optional<std::filesystem::path> folder;
    if (cache_folder) folder = pipelines_folder_for(std::filesystem::path(*cache_folder));
    pipeline_cache = PipelineCache::open(gpu.adapter, gpu.device, folder);
}

bool is_events_message(std::string_view text) {
    auto j = core::parse_json(text);
    if (!j || !j->is_object()) return false;
    auto t = core::read_text(*j, "type");
    return t && *t == "events";
}

void Host::emit(core::Json message) {
    if (!message.is_object()) return;
    message["region"] = region;
    message["hostStage"] = stage.name();
    if (generation != 0) message["gen"] = generation;
    if (outbox.size() < kOutboxLimit) outbox.push_back(core::json_text(message));
}

void Host::emit_error(const std::string& text) {
    core::log_line(text);
    last_error = text;
    stage.set(HostStage{HostStageKind::Failed, text}, "error", now_s());
    emit(core::Json{{"type", "error"}, {"message", text}});
}

void Host::push_tilt_angle(float radians) {
    if (!std::isfinite(radians)) return;
    std::lock_guard lock(tilt->mutex);
    if (tilt->angles.size() >= kTiltLimit) tilt->angles.pop_front();
    tilt->angles.push_back(radians);
}

void Host::ffi_guard(std::string_view entry) {
    if (poisoned) return;
    poisoned = true;
    deferred_init.reset();
    load_in_progress = false;
    world_loaded = false;
    last_error = "panic in " + std::string(entry);
    stage.set(HostStage{HostStageKind::Poisoned, {}}, "panic", now_s());
    core::Json panic = nullptr;
    if (auto rec = core::take_last_panic()) panic = core::panic_record_json(*rec);
    emit(core::Json{{"type", "error"},
                    {"message", "the engine stopped after an internal error"},
                    {"fatal", true},
                    {"panic", panic}});
}

// ---- frame and pacing --------------------------------------------------------------------------

std::uint32_t Host::target_fps() {
    if (covered) return 10;
    if (fps_cap.capped) return 30;
    // Without a session the engine is loading or idle: a relaxed rate.
    const bool relaxed = !(started && !paused && has_session());
    if (desktop) {
        if (power.level >= 3) return 30;
        if (relaxed || max_fps < 120) return 60;
        return 120;
    }
    if (power.level >= 2 || relaxed) return 30;
    return 60;
}

void Host::frame(double now) {
    const double t0 = core::host_now_ms();
    if (last_frame_end > 0) {
        const double gap = t0 - last_frame_end;
        if (gap > largest_gap) largest_gap = gap;
    }
    frame_start = t0;
    core::frame_install_clock(&core::host_now_ms);
    core::frame_begin(1000.0f / static_cast<float>(target_fps()));
    if (const double busy = frame_busy_ms(); busy > 0) {
        const double deadline = core::host_now_ms() + busy;
        while (core::host_now_ms() < deadline) {
        }
    }
    tick(now);
    core::frame_end();
    const double t1 = core::host_now_ms();
    largest_work = std::max(largest_work, t1 - frame_start);
    if (record_mark > 0) {
        largest_mark_to_end = std::max(largest_mark_to_end, t1 - record_mark);
        record_mark = 0;
    }
    last_frame_end = t1;
}

void Host::resize(std::uint32_t w, std::uint32_t h, float s) {
    w = std::max(w, 1u);
    h = std::max(h, 1u);
    if (s == scale && w == width && h == height) return;
    width = w;
    height = h;
    scale = s;
    surface_config.width = w;
    surface_config.height = h;
    if (surface) {
        if (auto r = surface->configure(gpu.device, surface_config); !r) core::log_line("surface: " + r.error());
    }
    if (shared_frames) {
        if (auto r = shared_frames->resize(w, h); !r) core::log_line("shared frames: " + r.error());
    }
}

void Host::apply_profile(bool d, std::uint32_t fps) {
    desktop = d;
    max_fps = std::clamp<std::uint32_t>(fps, 30, 120);
    power.desktop = d;
    power.update(core::host_now_ms());
    render_scale.set_desktop(d);
}

void Host::update_touch_mode() {
    if (has_session()) session->set_touch_ui(touch_ui && !hw_input);
}

void Host::set_hw_input(float throttle, float brake, float steer, std::uint32_t flags) {
    // The input record lives in the session; without one there is nothing to steer.
    if (!has_session()) return;
    scene::Controls c;
    c.throttle = throttle;
    c.brake = brake;
    c.steer = steer;
    for (std::size_t i = 0; i < scene::Controls::kHostFlags; ++i) c.flags[i] = (flags >> i) & 1u;
    session->set_hw_input(c);
}

// ---- tick --------------------------------------------------------------------------------------

void Host::loading_frame(double now) {
    auto [label, value] = progress->get();
    if (surface) {
        // Keep the window dark while loading.
        auto frame = surface->get_current_texture();
        if (frame.status == gpu::SurfaceStatus::Success && frame.texture) {
            auto encoder = gpu.device.create_command_encoder("clear");
            gpu::RenderPassColorAttachment colour;
            colour.view = gpu.device.create_view(frame.texture);
            colour.clear_value = {0.004, 0.005, 0.007, 1.0};
            gpu::RenderPassDesc pass;
            pass.label = "clear";
            pass.color_attachments.push_back(colour);
            encoder.begin_render_pass(pass).end();
            const gpu::CommandBuffer done = encoder.finish();
            gpu.queue.submit(std::span<const gpu::CommandBuffer>(&done, 1));
            (void)surface->present();
        }
    }
    if (label.empty()) return;
    const std::uint64_t work = net->stats().work();
    const bool changed = label != last_progress_stage || std::fabs(value - last_progress_value) > 0.01f ||
                         (work > last_progress_work && now - last_progress_time >= 1000.0);
    if (!changed) return;
    emit(core::Json{{"type", "progress"}, {"stage", label}, {"value", core::json_f32(value)}, {"work", work}});
    last_progress_stage = label;
    last_progress_value = value;
    last_progress_work = work;
    last_progress_time = now;
}

// ---- world reset -------------------------------------------------------------------------------

void Host::reset_world() {
    emit_events();
    Host fresh(gpu, width, height, scale, cache_folder);
    // The rebuilt host shares the old download machinery, ring and mixer state.
    fresh.net = net;
    fresh.pipeline_cache = std::exchange(pipeline_cache, std::nullopt);
    fresh.audio = audio;
    audio->ring->request_flush();
    audio->set_engine(nullptr);
    fresh.sample_rate = sample_rate;
    fresh.audio_settings = std::move(audio_settings);
    fresh.muted = muted;
    fresh.speaker_route = speaker_route;
    fresh.car_sounds_requested = car_sounds_requested;
    fresh.i18n_text = std::move(i18n_text);
    fresh.touch_settings_text = std::move(touch_settings_text);
    fresh.showroom_pos_set = showroom_pos_set;
    fresh.showroom_pos = showroom_pos;
    fresh.desktop = desktop;
    fresh.max_fps = max_fps;
    fresh.power = power;
    fresh.render_scale = render_scale;
    fresh.fps_cap = fps_cap;
    // The cap's running sums restart; its state and hold stay.
    fresh.fps_cap.slow_fast = fresh.fps_cap.slow_slow = fresh.fps_cap.slow_time = fresh.fps_cap.heavy_time =
        fresh.fps_cap.calm_time = 0.0f;
    fresh.msaa = msaa;
    fresh.msaa_override = msaa_override;
    fresh.msaa_verdict = msaa_verdict;
    fresh.msaa_file = msaa_file;
    fresh.display = display;
    fresh.surface_config = surface_config;
    fresh.colour_mode = colour_mode;
    fresh.started = started;
    fresh.paused = paused;
    fresh.covered = covered;
    fresh.showroom = showroom;
    fresh.touch_ui = touch_ui;
    fresh.hw_input = hw_input;
    fresh.base_url = base_url;
    fresh.generation = generation;
    fresh.stage = stage;
    fresh.stage.reset_to_idle("world reset", now_s());
    for (auto& text : outbox)
        if (is_events_message(text)) fresh.outbox.push_back(std::move(text));
    fresh.shared_frames = std::move(shared_frames);
    fresh.surface = surface;
    fresh.fault_probe = std::move(fault_probe);
    *this = std::move(fresh);
}

// ---- audio -------------------------------------------------------------------------------------

void Host::audio_start(std::int32_t rate) {
    if (sample_rate != 0) return;
    sample_rate = static_cast<std::uint32_t>(std::max<std::int32_t>(rate, 0));
    if (sample_rate == 0) return;
    start_audio_mixer(audio, sample_rate);
    attach_audio();
    load_car_sounds();
}

void Host::deliver_audio(const std::string& kind, const std::string& key, const std::optional<DecodedPcm>& pcm) {
    if (!pcm) core::log_line("audio: " + kind + " " + key + " missing or undecodable");
    if (kind == "radio" && audio_decoded != UINT32_MAX) ++audio_decoded;
    if (!has_session()) return;
    // Radio and Zedov UR deliveries have no receiver on the session in this build: dropped.
    if (kind == "ambient") {
        if (pcm) session->deliver_ambient_bed(key, pcm->rate, pcm->samples);
        else session->audio_file_failed(key);
    }
}

}  // namespace dv::native
