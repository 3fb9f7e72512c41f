#include "dv-native/audio_bridge.hpp"

#include "dv-core/clock.hpp"
#include "dv-core/log.hpp"
#include "dv-core/thread.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace dv::native {

namespace {
// A fade in either direction takes 96 pairs: 2 ms at 48000 Hz, short enough to hide a click.
constexpr float kFadeStep = 1.0f / 96.0f;
// The mixer renders in blocks of this many stereo frames and holds the engine lock per block.
constexpr std::uint64_t kBlockFrames = 256;
}  // namespace

std::uint64_t AudioRing::push(std::span<const float> samples) {
    const std::uint64_t w = write_.load(std::memory_order_relaxed);
    const std::uint64_t r = read_.load(std::memory_order_acquire);
    const std::uint64_t free = kCapacity - (w - r);
    const std::uint64_t n = std::min<std::uint64_t>(samples.size(), free) & ~std::uint64_t{1};
    auto& buf = *samples_;
    for (std::uint64_t i = 0; i < n; ++i) buf[(w + i) & kMask] = samples[i];
    write_.store(w + n, std::memory_order_release);
    return n;
}

std::uint64_t AudioRing::pull(float* out, std::uint64_t count) {
    const std::uint64_t pairs = count / 2;
    const std::uint64_t w = write_.load(std::memory_order_acquire);
    std::uint64_t start = read_.load(std::memory_order_relaxed);
    if (flush_.exchange(false, std::memory_order_acq_rel)) start = w;
    const std::uint64_t available = (w - start) / 2;
    const auto& buf = *samples_;
    for (std::uint64_t i = 0; i < pairs; ++i) {
        if (i < available) {
            last_left_ = buf[(start + 2 * i) & kMask];
            last_right_ = buf[(start + 2 * i + 1) & kMask];
            gain_ = std::min(gain_ + kFadeStep, 1.0f);
        } else {
            gain_ = std::max(gain_ - kFadeStep, 0.0f);
        }
        out[2 * i] = last_left_ * gain_;
        out[2 * i + 1] = last_right_ * gain_;
    }
    const std::uint64_t taken = std::min(available, pairs);
    read_.store(start + 2 * taken, std::memory_order_release);
    if (available < pairs) underruns_.fetch_add(1, std::memory_order_relaxed);
    return taken;
}

std::uint64_t AudioRing::buffered_samples() const {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
}

void AudioFeed::set_engine(std::shared_ptr<LockedAudioEngine> e) {
    std::lock_guard lock(slot_mutex);
    engine = std::move(e);
}

std::shared_ptr<LockedAudioEngine> AudioFeed::current_engine() {
    std::lock_guard lock(slot_mutex);
    return engine;
}

FeedPacer::Target FeedPacer::target(double now_ms, std::uint64_t underruns, std::uint32_t rate, bool bigger_buffer) {
    if (rate < 8001) rate = 8000;
    if (underruns > underruns_seen) last_underrun_ms = now_ms;
    underruns_seen = underruns;
    double p = peak_ms;
    if (last_pass_ms > 0.0) {
        const double dt = now_ms - last_pass_ms;
        if (dt > 250.0) p = 0.0;
        else if (dt > 0.0) p = std::max(peak_ms * std::exp2(-dt / 1000.0), dt);
    }
    const double w = std::isfinite(p) ? std::min(std::max(p, 0.0), 150.0) * 1.25 + 10.0 : 10.0;
    const double floor = (bigger_buffer || now_ms - last_underrun_ms < 3000.0) ? 80.0 : 40.0;
    Target t;
    t.ms = static_cast<std::uint64_t>(std::ceil(std::min(std::max(w, floor), 160.0)));
    t.frames = std::max<std::uint64_t>(std::uint64_t{rate} * t.ms / 1000, 1024);
    t.next_peak = p;
    return t;
}

double FeedPacer::sleep_seconds(std::uint64_t buffered, std::uint64_t target_frames, std::uint32_t rate) {
    if (rate < 8001) rate = 8000;
    const std::uint64_t keep = target_frames * 3 / 4;
    const std::uint64_t ahead = buffered > keep ? buffered - keep : 0;
    const std::uint64_t frames = std::max<std::uint64_t>(ahead, rate / 500);
    return std::clamp(static_cast<double>(frames) / rate, 0.002, 0.02);
}

void run_audio_feed(std::weak_ptr<AudioFeed> weak) {
    const auto t_start = std::chrono::steady_clock::now();
    std::vector<float> block(kBlockFrames * 2);
    FeedPacer pacer;
    for (;;) {
        auto feed = weak.lock();
        if (!feed) return;
        const std::uint32_t rate = std::max<std::uint32_t>(feed->sample_rate.load(), 8000);
        const double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_start).count();
        AudioRing& ring = *feed->ring;
        const auto target = pacer.target(now, ring.underruns(), rate, feed->bigger_buffer.load());
        feed->target_ms.store(target.ms);
        const std::uint64_t buffered = ring.buffered_samples() / 2;
        std::uint64_t mixed = 0;
        if (buffered < target.frames) {
            const std::uint64_t need = (target.frames - buffered + kBlockFrames - 1) / kBlockFrames * kBlockFrames;
            if (auto engine = feed->current_engine()) {
                for (;;) {
                    {
                        std::lock_guard lock(engine->mutex);
                        engine->engine.render(block);
                    }
                    const std::uint64_t pushed = ring.push(block);
                    mixed += pushed / 2;
                    if (pushed < block.size() || mixed >= need) break;
                }
                feed->frames_mixed.fetch_add(mixed);
            }
        }
        const std::uint64_t after = ring.buffered_samples() / 2;
        const bool idle = mixed == 0 && pacer.last_fill == after;
        if (idle) {
            pacer.last_pass_ms = 0.0;
            pacer.peak_ms = 0.0;
        } else {
            // A zero clock reading would read as "no previous pass"; the first pass is never idle.
            pacer.last_pass_ms = std::max(now, 1e-9);
            pacer.peak_ms = target.next_peak;
        }
        const double sleep_s = FeedPacer::sleep_seconds(after, target.frames, rate);
        pacer.last_fill = after;
        feed.reset();  // the sleep must not keep the feed alive
        std::this_thread::sleep_for(std::chrono::duration<double>(sleep_s));
    }
}

bool start_audio_mixer(const std::shared_ptr<AudioFeed>& feed, std::uint32_t rate) {
    feed->sample_rate.store(rate);
    if (feed->started.exchange(true)) return true;
    auto thread = core::spawn_named("dv-audio-mix", [weak = std::weak_ptr<AudioFeed>(feed)] { run_audio_feed(weak); });
    if (!thread) {
        feed->started.store(false);
        core::log_line("audio: mixer thread could not start: " + thread.error());
        return false;
    }
    thread->detach();
    return true;
}

float audio_hour_from_unix_seconds(double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;
    const double h = std::fmod(seconds / 3600.0 + 1.0, 24.0);
    return static_cast<float>(h);
}

}  // namespace dv::native
