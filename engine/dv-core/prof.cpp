#include "dv-core/prof.hpp"

#include "dv-core/memtrack.hpp"

#include <cstdio>
#include <deque>
#include <map>
#include <string_view>
#include <utility>

namespace dv::core {

namespace {

constexpr std::size_t kMaxSpikes = 400;
constexpr double kSpikeMs = 2.5;

struct ProfStat {
    double max = 0.0;
    double total = 0.0;
    std::uint32_t count = 0;
};

struct ProfSpike {
    const char* name;
    double at;
    double ms;
};

struct Profiler {
    ClockSource clock = nullptr;
    std::deque<ProfSpike> spikes;
    std::map<std::string_view, ProfStat> stats;
    std::map<std::string_view, std::uint64_t> allocs;
};

Profiler& profiler() {
    thread_local Profiler p;
    return p;
}

void push_spike(Profiler& p, const char* name, double at, double ms) {
    if (p.spikes.size() >= kMaxSpikes) p.spikes.pop_front();
    p.spikes.push_back({name, at, ms});
}

void append_fixed(std::string& out, double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    out += buf;
}

}  // namespace

void prof_install_clock(ClockSource clock) { profiler().clock = clock; }
bool prof_enabled() { return profiler().clock != nullptr; }

double prof_now() {
    const Profiler& p = profiler();
    return p.clock != nullptr ? p.clock() : 0.0;
}

void prof_record_spike(const char* name, double ms) {
    Profiler& p = profiler();
    if (p.clock != nullptr) push_spike(p, name, p.clock(), ms);
}

ProfScope::ProfScope(const char* name) : name_(name) {
    const Profiler& p = profiler();
    if (p.clock == nullptr) return;
    const MemTotals totals = memtrack_totals();
    live_at_entry_ = totals.live;
    peak_at_entry_ = totals.peak;
    start_ = p.clock();
    allocs_at_entry_ = memtrack_thread_allocs();
    active_ = true;
}

ProfScope::ProfScope(ProfScope&& other) noexcept
    : name_(other.name_),
      start_(other.start_),
      live_at_entry_(other.live_at_entry_),
      peak_at_entry_(other.peak_at_entry_),
      allocs_at_entry_(other.allocs_at_entry_),
      active_(std::exchange(other.active_, false)) {}

ProfScope::~ProfScope() {
    if (!active_) return;
    // Counted before the profiler's own bookkeeping allocates.
    const std::uint64_t now_allocs = memtrack_thread_allocs();
    memtrack_add_scope_net(name_, static_cast<std::int64_t>(memtrack_totals().live - live_at_entry_));
    const std::uint64_t allocations = now_allocs > allocs_at_entry_ ? now_allocs - allocs_at_entry_ : 0;
    Profiler& p = profiler();
    if (p.clock == nullptr) return;
    const double e = p.clock() - start_;
    ProfStat& stat = p.stats[name_];
    if (e > stat.max) stat.max = e;
    stat.total += e;
    ++stat.count;
    if (allocations != 0) p.allocs[name_] += allocations;
    if (e > kSpikeMs) push_spike(p, name_, start_, e);
}

std::string profiler_report() {
    Profiler& p = profiler();
    std::string out = "{\"stats\":{";
    bool first = true;
    for (const auto& [name, s] : p.stats) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":[";
        append_fixed(out, s.max, 2);
        out += ',';
        append_fixed(out, s.total, 1);
        out += ',';
        out += std::to_string(s.count);
        out += ']';
    }
    out += "},\"spikes\":[";
    first = true;
    for (const auto& s : p.spikes) {
        if (!first) out += ',';
        first = false;
        out += '[';
        append_fixed(out, s.at, 0);
        out += ",\"";
        out += s.name;
        out += "\",";
        append_fixed(out, s.ms, 1);
        out += ']';
    }
    out += "],\"allocs\":{";
    first = true;
    for (const auto& [name, n] : p.allocs) {
        if (!first) out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
        out += std::to_string(n);
    }
    out += "}}";
    p.stats.clear();
    p.allocs.clear();
    p.spikes.clear();
    return out;
}

}  // namespace dv::core
