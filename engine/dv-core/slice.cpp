#include "dv-core/slice.hpp"

namespace dv::core {

namespace {
thread_local std::optional<SiteLabel> t_site;
thread_local std::vector<SlowStep> t_slow;
}  // namespace

std::string site_text(const std::optional<SiteLabel>& site) {
    if (!site) return "start";
    return std::string(site->file) + ":" + std::to_string(site->line);
}

std::optional<SiteLabel>& current_site() { return t_site; }

void record_slow_step(std::string from, double ms, std::string to) {
    if (t_slow.size() >= kSlowStepCap) return;
    t_slow.push_back({std::move(from), ms, std::move(to)});
}

const std::vector<SlowStep>& slow_steps() { return t_slow; }

std::vector<SlowStep> take_slow_steps() { return std::exchange(t_slow, {}); }

bool deadline_passed(const SliceBudget& budget) {
    return budget.deadline && prof_now() >= *budget.deadline;
}

SliceBudget::Checkpoint SliceBudget::checkpoint(SiteLabel site) {
    if (!deadline_passed(*this)) return {this, site, true};
    ++yields;
    t_site = site;
    return {this, site, false};
}

SliceBudget::Checkpoint SliceBudget::tick(SiteLabel site) {
    if (!deadline) return {this, site, true};
    const std::uint32_t t = ticks++;
    if (t % 32 != 31) return {this, site, true};
    return checkpoint(site);
}

void job_thread_lost() { throw std::runtime_error("a job's thread ended without a result"); }

}  // namespace dv::core
