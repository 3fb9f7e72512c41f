// The host tick with a play session: input and scale, the session update, render and present,
// the frame statistics and governors, streaming, and the reports.
#include "dv-core/clock.hpp"
#include "dv-core/frame.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/json_write.hpp"
#include "dv-core/log.hpp"
#include "dv-native/host.hpp"
#include "dv-data/gz.hpp"
#include "dv-native/net/fetch.hpp"
#include "dv-native/perf_report.hpp"
#include "dv-session/session.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

namespace dv::native {

namespace {

using core::Json;

double now_s() { return core::host_now_ms() / 1000.0; }

std::string one_decimal(double v) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(1) << v;
    return out.str();
}

constexpr std::size_t kSampleLimit = 20000;
constexpr std::size_t kSampleDrop = 10000;
constexpr std::size_t kDisplayIntervals = 90;

}  // namespace

void Host::tick(double now) {
    if (poisoned) return;
    startup_step();
    results_intake();
    if (!has_session()) {
        loading_frame(now);
        return;
    }
    session_frame(now);
}

void Host::feed_display_period(double now) {
    if (display_period_last) {
        const double interval = now - *display_period_last;
        if (interval >= 2.0 && interval <= 62.5) {
            if (display_intervals.size() >= kDisplayIntervals) display_intervals.pop_front();
            display_intervals.push_back(interval);
        }
    }
    display_period_last = now;
}

void Host::session_frame(double now) {
    // 6.1: the audio bridge's per-frame step.
    attach_audio();
    feed_display_period(now);

    // 6.3: sub-60 targets do not render early.
    const std::uint32_t fps = target_fps();
    if (fps <= 59 && last_tick_time > 0 && 1000.0 / fps - 4.0 > now - last_tick_time) {
        request_audio();
        core::frame_abort();
        return;
    }

    // 6.4: input and scale.
    if (!covered) {
        const std::uint8_t level = power.update(core::host_now_ms());
        std::deque<float> angles;
        {
            std::lock_guard lock(tilt->mutex);
            angles.swap(tilt->angles);
        }
        session->set_perf_context(power.thermal, power.low_power, fps);
        for (float a : angles) session->push_tilt_sample(a);
        if (!applied_power_level || *applied_power_level != level) {
            applied_power_level = level;
            session->set_power_mode(level);
            render_scale.set_level(level);
        }
        const float want = render_scale.scale;
        if (!applied_scale || std::fabs(want - *applied_scale) > 0.0001f ||
            std::fabs(want - session->render_scale()) > 0.0001f) {
            session->set_render_scale(want);
            applied_scale = want;
        }
    }

    // 6.5: the step.
    const float dt = last_tick_time > 0 ? static_cast<float>((now - last_tick_time) / 1000.0) : 1.0f / 60.0f;
    last_tick_time = now;
    const double t0 = core::host_now_ms();
    work_start = t0;

    // 6.6: network and update.
    while (!net_inbox.packets.empty()) {
        session->apply_net_packet(net_inbox.packets.front());
        net_inbox.packets.pop_front();
    }
    auto commands = std::move(net_commands);
    net_commands.clear();
    for (const auto& c : commands) session->apply_net_command(c);
    const bool something_new = session->update(dt, now);
    core::frame_phase_enter(core::FramePhase::Host);
    auto [stream, datagrams] = session->take_net_out();
    for (auto& p : stream) net_stream_out.emplace_back(p.begin(), p.end());
    for (auto& p : datagrams) net_dgram_out.emplace_back(p.begin(), p.end());
    const double t1 = core::host_now_ms();

    // 6.7 and 6.8: render, present and the frame statistics.
    render_and_present(now, something_new, t0, t1, dt * 1000.0f);

    // 6.9: streaming.
    if (frame_counter % 6 == 0) streaming_requests(now);
    chunk_handover();

    // 6.10: reports.
    core::frame_phase_enter(core::FramePhase::Host);
    request_audio();
    if (started && now - furniture_timer > 3000.0) {
        furniture_timer = now;
        session->queue_furniture_save();
    }
    emit_events();
    if (now - status_timer > 250.0) {
        status_timer = now;
        status_json();
    }
    if (started && !private_location && now - report_timer > 5000.0) {
        report_timer = now;
        write_report(now);
    }
    check_device_loss();
}

void Host::render_and_present(double now, bool something_new, double t0, double t1, float dt_ms) {
    double t2 = t1, t3 = t1;
    bool drew = false;
    const std::uint32_t fps = target_fps();
    if (something_new) {
        if (covered || !session->frame_due(now)) {
            session->skip_render();
        } else {
            std::optional<session::FrameTarget> target;
            if (surface) {
                core::frame_phase_enter(core::FramePhase::Present);
                auto frame = surface->get_current_texture();
                if (frame.status != gpu::SurfaceStatus::Success || !frame.texture) {
                    // Outdated or lost: configure again and draw on the next tick.
                    if (auto r = surface->configure(gpu.device, surface_config); !r) core::log_line("surface: " + r.error());
                } else {
                    gpu::TextureViewDesc vd;
                    vd.format = display.choice.view;
                    target = session::FrameTarget{session::FrameTarget::Kind::Window,
                                                  gpu.device.create_view(frame.texture, vd), width, height};
                }
            } else if (shared_frames) {
                core::frame_phase_enter(core::FramePhase::Present);
                target = session::FrameTarget{session::FrameTarget::Kind::Shared, shared_frames->acquire_target(),
                                              shared_frames->width(), shared_frames->height()};
            } else {
                session->skip_render();
            }
            if (target) {
                t2 = core::host_now_ms();
                session->render(*target);
                t3 = core::host_now_ms();
                core::frame_phase_enter(core::FramePhase::Present);
                if (target->kind == session::FrameTarget::Kind::Window) (void)surface->present();
                else shared_frames->publish();
                const float interval = last_present_time > 0 ? static_cast<float>(now - last_present_time) : 1000.0f / fps;
                core::frame_update_pace(interval);
                core::frame_phase_enter(core::FramePhase::Host);
                present_window.push_back(now);
                if (last_present_time > 0 && started && !paused) measure_frame(now, t0, t1, t2, t3);
                else if (quality_governor) quality_governor->restart(now);
                last_present_time = now;
                if (started && !paused) ++presented;
                drew = true;
            }
        }
    }
    (void)drew;
    const double update_ms = t1 - t0;
    const double render_ms = t3 - t2;
    const double wait_ms = t2 - t1;
    frame_statistics(now, dt_ms, update_ms, render_ms, wait_ms);
}

void Host::measure_frame(double now, double t0, double t1, double t2, double t3) {
    const double previous = last_present_time;
    const float interval = static_cast<float>(now - previous);
    const float gpu_ms = session->gpu_frame_ms();
    const float update_ms = static_cast<float>(t1 - t0), wait_ms = static_cast<float>(t2 - t1),
                render_ms = static_cast<float>(t3 - t2);
    const float work_ms = update_ms + render_ms;
    slow_frames.record(core::host_now_ms(), now, interval, static_cast<float>(t0 - frame_start), update_ms, wait_ms,
                       render_ms, gpu_ms);
    const std::uint32_t fps = target_fps();
    const float budget = 1000.0f / static_cast<float>(fps);
    // The governors judge the cost of the frame on the CPU or the GPU, whichever is larger.
    const float cost = std::isnan(gpu_ms) ? work_ms : std::max(work_ms, gpu_ms);
    render_scale.capped = fps_cap.capped;
    if (!fps_cap.capped && render_scale.scale < render_scale.min - 0.0001f) {
        render_scale.scale = render_scale.min;
        render_scale.hold = 2.0f;
    }
    render_scale.update(interval, budget, gpu_ms);
    const bool at_min_raw = render_scale.scale <= render_scale.min + 0.0001f;
    const bool at_min = at_min_raw && (!desktop || !quality_governor || quality_governor->tier() == 0);
    const float ratio = render_scale.scale > 0.0f ? render_scale.min / render_scale.scale : 1.0f;
    const float scaled = render_scale.scale > 0.0f ? cost * ratio * ratio : cost;
    const GovernorVerdict cap = fps_cap.update(interval, at_min, scaled);
    auto pacing_log = [&](const char* what) {
        core::log_line(std::string("pacing: ") + what + " (gpu " + one_decimal(gpu_ms) + " ms, cost " + one_decimal(cost) + " ms)");
    };
    if (cap == GovernorVerdict::On) {
        pacing_log("steady 30 fps, the GPU cannot hold 60");
    } else if (cap == GovernorVerdict::Off) {
        render_scale.scale = render_scale.min;
        render_scale.over = 0.0f;
        render_scale.low_time = render_scale.high_time = 0.0f;
        render_scale.hold = 2.0f;
        pacing_log("back to 60 fps");
    }
    if (!desktop && !msaa_override) {
        const GovernorVerdict m = msaa.update(session->msaa_enabled(), interval, budget, at_min_raw, cost);
        if (m != GovernorVerdict::NoChange) {
            const bool on = m == GovernorVerdict::On;
            msaa_verdict = on;
            core::log_line(std::string("msaa: ") + (on ? "on" : "off") + " for the next renderer (gpu " + one_decimal(gpu_ms) +
                           " ms, cost " + one_decimal(cost) + " ms)");
            if (msaa_file) {
                std::error_code ec;
                std::filesystem::create_directories(msaa_file->parent_path(), ec);
                std::ofstream out(*msaa_file, std::ios::binary | std::ios::trunc);
                if (out) out << core::json_text(Json{{"msaa", on}});
            }
        }
    }
    if (quality_governor) {
        const auto [has_gpu, gpu_smoothed] = session->gpu_frame_ms_smoothed();
        core::GovernorInput in;
        in.busy_ms = has_gpu && !std::isnan(gpu_smoothed) ? std::max(work_ms, gpu_smoothed) : work_ms;
        in.interval_ms = interval;
        in.target_fps = fps;
        in.display_period_ms = display_intervals.size() >= 10
                                   ? static_cast<float>(*std::min_element(display_intervals.begin(), display_intervals.end()))
                                   : 0.0f;
        in.low_power = power.low_power;
        in.thermal = (desktop && power.thermal < 3) ? 0 : power.thermal;
        in.power_level = power.level;
        const std::uint8_t old = quality_governor->tier();
        const core::GovernorStep step = quality_governor->update(in, now);
        if (step.changed) {
            session->note_quality_step(step.tier > old);
            session->set_quality(quality_tier_name(step.tier));
            if (outbox.size() < kOutboxLimit)
                outbox.push_back(core::json_text(Json{{"type", "quality-auto"}, {"tier", quality_tier_name(step.tier)}}));
        }
    }
}

void Host::frame_statistics(double now, float dt_ms, double update_ms, double render_ms, double wait_ms) {
    core::frame_phase_enter(core::FramePhase::Host);
    (void)gpu.device.poll();
    const double work_ms = update_ms + render_ms;
    if (started && !paused) {
        frame_ms.push_back(dt_ms);
        cpu_ms.push_back(static_cast<float>(work_ms));
        acquire_ms.push_back(static_cast<float>(wait_ms));
        if (frame_ms.size() > kSampleLimit) {
            auto drop = [](std::vector<float>& v) {
                v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(kSampleDrop, v.size())));
            };
            drop(frame_ms);
            drop(cpu_ms);
            drop(acquire_ms);
        }
    }
    frame_window.push_back(FrameWindowEntry{now, dt_ms, work_ms});
    tick_window.push_back(TickSample{dt_ms, static_cast<float>(work_ms)});
    while (!frame_window.empty() && now - frame_window.front().now > 1000.0) {
        frame_window.pop_front();
        if (!tick_window.empty()) tick_window.erase(tick_window.begin());
    }
    while (!present_window.empty() && now - present_window.front() > 1000.0) present_window.pop_front();
    presented_last_second = present_window.size();
    ++frame_counter;
    if (pipeline_cache) pipeline_cache->frame_step(frame_counter);
}

void Host::check_device_loss() {
    const std::string text = session->device_lost_text();
    if (text.empty() || last_error) return;
    last_error = text;
    stage.set(HostStage{HostStageKind::Failed, text}, "device lost", now_s());
    emit(Json{{"type", "device-lost"}, {"message", text}});
}

void Host::emit_events() {
    if (!has_session()) return;
    const std::string events = session->take_events_json();
    auto parsed = core::parse_json(events);
    if (!parsed || !parsed->is_array() || parsed->empty()) return;
    emit(Json{{"type", "events"}, {"events", std::move(*parsed)}});
}

void Host::status_json() {
    if (!has_session()) return;
    SessionFacts facts;
    const auto snap = session->tilt_snapshot();
    facts.tilt_live = snap.live;
    facts.tilt_deg = snap.deg;
    facts.tilt_raw = session->tilt_reading();
    facts.tilt_steer = snap.steer;
    facts.render_scale = session->render_scale();
    facts.gpu_frame_ms = session->gpu_frame_ms();
    facts.msaa_enabled = session->msaa_enabled();
    facts.stream_pending = session->stream_pending();
    facts.game_work_pending = session->game_work_pending();
    decode_pending = in_flight->load();
    ready_chunks = ready_queue.size();
    logic_pending = requested_chunks.size();
    Json doc = status_document(session->status_value(), facts);
    const core::Json* ring_member = core::member(doc, "ring");
    const bool ring = ring_member && ring_member->is_boolean() && ring_member->get<bool>();
    start_late_fetches(ring);
    doc["machines"]["furniture"] = furniture_fetch.status_json();
    doc["machines"]["smash"] = smash_fetch.status_json();
    emit(Json{{"type", "state"}, {"state", std::move(doc)}});
}

void Host::start_late_fetches(bool ring) {
    const double t = now_s();
    const std::string base = content_source && !content_source->base.empty() ? content_source->base : base_url + "/";
    if (furniture_fetch.tick(ring, t)) {
        fetch_pool->execute([net = net, sender = *results_sender, url = base + "furniture.json.gz"]() mutable {
            auto bytes = http_range_fetch(*net, url);
            if (!bytes) {
                sender.send(LateDownloadFailed{LateDownloadFailed::Which::Furniture, bytes.error()});
                return;
            }
            auto set = data::read_furniture_doc(*bytes);
            if (set) sender.send(FurnitureData{std::move(*set)});
            else sender.send(FurnitureData{fail(set.error().display())});
        });
    }
    if (smash_fetch.tick(ring, t)) {
        fetch_pool->execute([net = net, sender = *results_sender, url = base + "smash.json.gz"]() mutable {
            auto bytes = http_range_fetch(*net, url);
            if (!bytes) {
                sender.send(LateDownloadFailed{LateDownloadFailed::Which::Smash, bytes.error()});
                return;
            }
            auto text = data::maybe_gunzip(*bytes);
            if (!text) {
                sender.send(SmashData{fail(text.error().display())});
                return;
            }
            sender.send(SmashData{data::smash::read_doc(
                std::string_view(reinterpret_cast<const char*>(text->bytes().data()), text->size()))});
        });
    }
}

void Host::write_report(double) {
    if (!has_session() || !perf_file) return;
    auto state = core::parse_json(session->status_text());
    Json doc = state ? std::move(*state) : Json(nullptr);
    if (!doc.is_object()) doc = Json::object();
    doc["loadedBake"] = content_source ? content_source->status_json() : Json(nullptr);
    if (!doc["machines"].is_object()) doc["machines"] = Json::object();
    doc["machines"]["host"] = stage.status_json();
    Json last5s = perf_window_json(frame_ms, cpu_ms, report_mark);
    report_mark = frame_ms.size();
    NetStats& st = net->stats();
    Json failures = Json::array();
    for (const auto& [url, status] : st.failed_urls()) failures.push_back(Json::array({url, status}));
    const SessionFacts none;
    const auto snap = session->tilt_snapshot();
    const auto raw = session->tilt_reading();
    auto round_to = [](float x, float s) { return std::round(x * s) / s; };
    Json tilt = Json{{"live", snap.live},
                     {"deg", core::json_f32(round_to(snap.deg, 10.0f))},
                     {"neutral", core::json_f32(0.0f)},
                     {"raw", raw ? core::json_f32(round_to(*raw, 10.0f)) : Json(nullptr)},
                     {"steer", core::json_f32(round_to(snap.steer, 1000.0f))}};
    Json samples = Json::array();
    for (const auto& s : player_samples) samples.push_back(s);
    Json report{{"adapter", gpu.adapter_desc},
                {"assetHttpFailures", st.failures.load()},
                {"httpFailures", std::move(failures)},
                {"last5s", std::move(last5s)},
                {"playerSamples", std::move(samples)},
                {"power", Json{{"fps", target_fps()},
                               {"fpsCap", render_scale.capped},
                               {"level", power.level},
                               {"lowPower", power.low_power},
                               {"msaa", session->msaa_enabled()},
                               {"msaaNext", msaa_override.value_or(msaa_verdict)},
                               {"scale", core::json_f32(applied_scale.value_or(render_scale.scale))},
                               {"thermal", power.thermal}}},
                {"presentedLastSecond", static_cast<std::uint64_t>(present_window.size())},
                {"productionRequests", production_requests},
                {"size", Json::array({width, height})},
                {"slowFrames", slow_frames.drain_json()},
                {"state", std::move(doc)},
                {"summary", perf_summary()},
                {"tilt", std::move(tilt)}};
    (void)none;
    write_perf_report(*perf_file, report);
}

}  // namespace dv::native
