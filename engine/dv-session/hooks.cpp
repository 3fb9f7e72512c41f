#include "dv-session/hooks.hpp"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace dv::session {

namespace {

// The hooks are read from worker threads (flavour, device callbacks) while the engine thread may
// install them, so each is a shared pointer swapped under one lock and called outside it.
struct Hooks {
    std::mutex lock;
    std::shared_ptr<const SessionClock> clock;
    std::shared_ptr<const SessionLogSink> sink;
};

Hooks& hooks() {
    static Hooks h;
    return h;
}

template <class F>
bool install(std::shared_ptr<const F>& slot, F fn) {
    if (!fn) return false;
    auto next = std::make_shared<const F>(std::move(fn));
    std::lock_guard g(hooks().lock);
    if (slot) return false;
    slot = std::move(next);
    return true;
}

template <class F>
std::shared_ptr<const F> current(const std::shared_ptr<const F>& slot) {
    std::lock_guard g(hooks().lock);
    return slot;
}

}  // namespace

bool session_set_clock(SessionClock clock) { return install(hooks().clock, std::move(clock)); }

double session_clock_now() {
    const auto clock = current(hooks().clock);
    return clock ? (*clock)() : 0.0;
}

bool session_set_log_sink(SessionLogSink sink) { return install(hooks().sink, std::move(sink)); }

void session_log(std::string_view text) {
    if (const auto sink = current(hooks().sink)) {
        (*sink)(text);
        return;
    }
    std::string line = "dv-session: ";
    line.append(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void session_hooks_reset_for_tests() {
    std::lock_guard g(hooks().lock);
    hooks().clock.reset();
    hooks().sink.reset();
}

}  // namespace dv::session
