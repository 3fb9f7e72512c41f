#pragma once
// The audio bridge: the ring between the mixer thread "dv-audio-mix" and the host application's
// audio thread, and the feed that keeps the ring filled from the session's audio engine.
#include "dv-audio/engine.hpp"
#include "dv-session/session.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace dv::native {

// One writer (the mixer), one reader (the host's audio thread). Positions only grow; the writer
// publishes with release and reads the reader's position with acquire, and the other way round.
class AudioRing {
public:
    static constexpr std::uint64_t kCapacity = 65536;  // samples: 32768 stereo frames
    static constexpr std::uint64_t kMask = kCapacity - 1;

    AudioRing() : samples_(std::make_unique<std::array<float, kCapacity>>()) {}

    // Writes as many whole pairs as fit; returns the samples written.
    std::uint64_t push(std::span<const float> samples);
    // Fills count / 2 pairs, fading to the last pair on a short ring; returns the pairs taken.
    std::uint64_t pull(float* out, std::uint64_t count);

    std::uint64_t buffered_samples() const;
    std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
    void reset_underruns() { underruns_.store(0, std::memory_order_relaxed); }
    void request_flush() { flush_.store(true, std::memory_order_release); }

private:
    std::unique_ptr<std::array<float, kCapacity>> samples_;
    std::atomic<std::uint64_t> write_{0};
    std::atomic<std::uint64_t> read_{0};
    std::atomic<std::uint64_t> underruns_{0};
    std::atomic<bool> flush_{false};
    // Reader-side only.
    float gain_ = 1.0f;
    float last_left_ = 0.0f, last_right_ = 0.0f;
};

// The session's audio engine behind the lock that both the mixer and the engine thread take.
using LockedAudioEngine = session::LockedAudioEngine;

struct AudioFeed {
    std::shared_ptr<AudioRing> ring = std::make_shared<AudioRing>();
    std::mutex slot_mutex;
    std::shared_ptr<LockedAudioEngine> engine;  // under slot_mutex
    std::atomic<std::uint64_t> frames_mixed{0};
    std::atomic<std::uint64_t> target_ms{0};
    std::atomic<std::uint32_t> sample_rate{0};
    std::atomic<bool> bigger_buffer{false};
    std::atomic<bool> started{false};

    void set_engine(std::shared_ptr<LockedAudioEngine> e);
    std::shared_ptr<LockedAudioEngine> current_engine();
};

// The buffer target of one mixer pass, from the loop's own jitter and recent underruns.
struct FeedPacer {
    double peak_ms = 0.0;        // P: decays by half per second
    double last_pass_ms = 0.0;   // T0: 0 = none
    double last_underrun_ms = -1.0e300;
    std::uint64_t underruns_seen = 0;
    std::optional<std::uint64_t> last_fill;

    // Steps 3 to 8 of a pass: the target in ms and in frames, and the decayed peak to keep.
    struct Target {
        std::uint64_t ms = 0;
        std::uint64_t frames = 0;
        double next_peak = 0.0;
    };
    Target target(double now_ms, std::uint64_t underruns, std::uint32_t rate, bool bigger_buffer);
    // The sleep after a pass, in seconds.
    static double sleep_seconds(std::uint64_t buffered_frames, std::uint64_t target_frames, std::uint32_t rate);
};

// The body of "dv-audio-mix"; ends when the feed is gone.
void run_audio_feed(std::weak_ptr<AudioFeed> feed);
// Stores the rate and, the first time, starts the mixer thread. False when the thread could not start.
bool start_audio_mixer(const std::shared_ptr<AudioFeed>& feed, std::uint32_t rate);

// The hour of day for radio and ambience: UTC + 1 all year, fractional.
float audio_hour_from_unix_seconds(double seconds);

}  // namespace dv::native
