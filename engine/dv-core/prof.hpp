#pragma once
// The scope profiler: named sections timed by a guard, with per-name statistics, allocation counts,
// net heap growth (into the memory tracker) and a bounded list of slow runs. One profiler per
// thread; it records only where a clock is installed, so elsewhere a scope costs two checks.
#include "dv-core/clock.hpp"

#include <cstdint>
#include <string>

namespace dv::core {

void prof_install_clock(ClockSource clock);
bool prof_enabled();
// The clock's value in ms; 0.0 without a clock.
double prof_now();
// `name` is a static text; it is kept by reference.
void prof_record_spike(const char* name, double ms);
// Everything gathered since the last report, as JSON text; empties the profiler (the clock stays).
std::string profiler_report();

// Times the enclosing block under `name` (a static text, a short dotted name like "h.crops").
class ProfScope {
public:
    static ProfScope enter(const char* name) { return ProfScope(name); }
    explicit ProfScope(const char* name);
    ~ProfScope();
    ProfScope(ProfScope&& other) noexcept;
    ProfScope(const ProfScope&) = delete;
    ProfScope& operator=(const ProfScope&) = delete;
    ProfScope& operator=(ProfScope&&) = delete;

private:
    const char* name_;
    double start_ = 0.0;
    std::uint64_t live_at_entry_ = 0;
    std::uint64_t peak_at_entry_ = 0;
    std::uint64_t allocs_at_entry_ = 0;
    bool active_ = false;
};

}  // namespace dv::core
