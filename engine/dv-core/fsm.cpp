#include "dv-core/fsm.hpp"

#include "dv-core/log.hpp"

#include <atomic>
#include <cstdio>
#include <string>

namespace dv::core {

namespace {
std::atomic<TransitionHook> g_hook{nullptr};
}

Json FsmRecord::status_json() const {
    Json out = Json::object();
    out["from"] = from;
    out["since"] = json_f64(since);
    out["state"] = state;
    out["why"] = why;
    return out;
}

void set_transition_hook(TransitionHook hook) {
    TransitionHook expected = nullptr;
    g_hook.compare_exchange_strong(expected, hook, std::memory_order_acq_rel);
}

void log_transition(const FsmRecord& m) {
    char t[64];
    std::snprintf(t, sizeof t, "%.1f", m.since);
    std::string line = "[fsm] ";
    line += m.name;
    line += ": ";
    line += m.from;
    line += " -> ";
    line += m.state;
    line += " (";
    line += m.why;
    line += ") t=";
    line += t;
    log_line(line);
}

namespace detail {
void notify_transition(const FsmRecord& machine) {
    if (const TransitionHook hook = g_hook.load(std::memory_order_acquire)) hook(machine);
}
}  // namespace detail

}  // namespace dv::core
