#pragma once
// Test helpers for the engine's process-wide hooks: captured log lines and a hand-stepped clock.
#include "dv-core/clock.hpp"
#include "dv-core/log.hpp"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace dv::testkit {

// Captures every log line while alive; restores the previous sink afterwards.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view needle) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    core::LogSink previous_;
};

// Replaces host_now_ms with a value the test sets; restores the OS clock afterwards.
class ManualClock {
public:
    explicit ManualClock(double start_ms = 0.0);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void set(double ms);
    void advance(double ms);
    double now() const;

private:
    core::ClockSource previous_;
};

}  // namespace dv::testkit

namespace dv::testkit {

// Runs `body` on a new thread and waits for it: per-thread engine state (frame timer, job driver,
// profiler, allocation counts) starts fresh there.
void on_fresh_thread(const std::function<void()>& body);

}  // namespace dv::testkit
