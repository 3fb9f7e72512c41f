#include "testkit/capture.hpp"

#include <atomic>

namespace dv::testkit {

LogCapture::LogCapture()
    : previous_(core::set_log_sink([this](std::string_view line) {
          std::lock_guard lock(mutex_);
          lines_.emplace_back(line);
      })) {}

LogCapture::~LogCapture() { core::set_log_sink(std::move(previous_)); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view needle) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.find(needle) != std::string::npos) return true;
    }
    return false;
}

namespace {
std::atomic<double> g_manual_ms{0.0};
double manual_now() { return g_manual_ms.load(); }
}  // namespace

ManualClock::ManualClock(double start_ms) : previous_(nullptr) {
    g_manual_ms = start_ms;
    previous_ = core::set_clock_source(&manual_now);
}

ManualClock::~ManualClock() { core::set_clock_source(previous_); }

void ManualClock::set(double ms) { g_manual_ms = ms; }
void ManualClock::advance(double ms) { g_manual_ms = g_manual_ms.load() + ms; }
double ManualClock::now() const { return g_manual_ms.load(); }

}  // namespace dv::testkit

#include <thread>

namespace dv::testkit {

void on_fresh_thread(const std::function<void()>& body) { std::thread(body).join(); }

}  // namespace dv::testkit
