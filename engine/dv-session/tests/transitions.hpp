#pragma once
// Every transition the machines under test report to the process-wide listener.
#include "dv-core/fsm.hpp"

#include <string>
#include <vector>

namespace dv::session::test {

inline std::vector<std::string>& seen_transitions() {
    static std::vector<std::string> seen;
    return seen;
}

// "name: from -> state (why) @since"
inline void record_transition(const core::FsmRecord& m) {
    seen_transitions().push_back(std::string(m.name) + ": " + m.from + " -> " + m.state + " (" + m.why + ") @" +
                                 std::to_string(static_cast<int>(m.since)));
}

// The listener is set once per process; the first install wins, so every caller installs this one.
inline void listen_to_transitions() {
    core::set_transition_hook(&record_transition);
    seen_transitions().clear();
}

}  // namespace dv::session::test
