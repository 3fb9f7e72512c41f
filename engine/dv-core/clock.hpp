#pragma once
// The engine's monotonic millisecond clock. Tests replace its source to step time by hand.

namespace dv::core {

using ClockSource = double (*)();

// Milliseconds since the first call in the process (that call fixes the origin).
double host_now_ms();

// Replaces the source of host_now_ms; null restores the OS clock. Returns the previous source.
ClockSource set_clock_source(ClockSource source);

}  // namespace dv::core
