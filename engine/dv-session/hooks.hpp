#pragma once
// The session's two process-wide hooks: the engine clock and the log sink. Engine creation installs
// each once; until then the clock reads 0 and log lines go to standard error.
#include <functional>
#include <string_view>

namespace dv::session {

using SessionClock = std::function<double()>;
using SessionLogSink = std::function<void(std::string_view text)>;

// Installs the clock (milliseconds). Only the first installation counts; later calls and an empty
// function are refused with false.
bool session_set_clock(SessionClock clock);
// The installed clock's reading, or 0 when none is installed.
double session_clock_now();

// Installs the sink that receives each log text (without prefix or line end). First one wins, as
// with the clock.
bool session_set_log_sink(SessionLogSink sink);
// One log line: to the sink, else to standard error as "dv-session: " + text + line end.
void session_log(std::string_view text);

// Tests only: forgets both hooks so that the next installation counts again.
void session_hooks_reset_for_tests();

}  // namespace dv::session
