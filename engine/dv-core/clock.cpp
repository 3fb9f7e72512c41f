#include "dv-core/clock.hpp"

#include <atomic>
#include <chrono>

namespace dv::core {

namespace {

double os_now_ms() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point origin = Clock::now();
    return std::chrono::duration<double, std::milli>(Clock::now() - origin).count();
}

std::atomic<ClockSource> g_source{nullptr};

}  // namespace

double host_now_ms() {
    const ClockSource source = g_source.load(std::memory_order_acquire);
    return source != nullptr ? source() : os_now_ms();
}

ClockSource set_clock_source(ClockSource source) {
    return g_source.exchange(source, std::memory_order_acq_rel);
}

}  // namespace dv::core
