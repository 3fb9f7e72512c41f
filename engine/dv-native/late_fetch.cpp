#include "dv-native/late_fetch.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <limits>

namespace dv::native {

const char* fsm_state_name(LateFetchState s) {
    switch (s) {
        case LateFetchState::NotAsked: return "NotAsked";
        case LateFetchState::Asked: return "Asked";
        case LateFetchState::Done: return "Done";
        case LateFetchState::Failed: return "Failed";
    }
    return "NotAsked";
}

LateFetch::LateFetch(const char* name) : fsm_(name, LateFetchState::NotAsked) {}

void LateFetch::transition(LateFetchState next, double until, const char* reason, double value) {
    fsm_.go(next, reason, value);
    until_ = until;
}

bool LateFetch::tick(bool ring_ready, double now_s) {
    switch (fsm_.current) {
        case LateFetchState::Asked:
        case LateFetchState::Done: return false;
        case LateFetchState::NotAsked:
            if (!ring_ready) return false;
            break;
        case LateFetchState::Failed:
            if (!ring_ready || !(now_s >= until_)) return false;
            break;
    }
    transition(LateFetchState::Asked, now_s, failures_ == 0 ? "ring in" : "retry", now_s);
    return true;
}

void LateFetch::fail_download(double now_s) {
    failures_ = sat_add<std::uint32_t>(failures_, 1);
    const std::uint32_t k = std::min<std::uint32_t>(failures_ - 1, 5);
    const double delay = std::min(2.0 * static_cast<double>(1u << k), 60.0);
    transition(LateFetchState::Failed, now_s + delay, "download failed", now_s);
}

void LateFetch::fail_unreadable(double now_s) {
    failures_ = sat_add<std::uint32_t>(failures_, 1);
    transition(LateFetchState::Failed, std::numeric_limits<double>::infinity(), "unreadable", now_s);
}

void LateFetch::installed(double now_s) { transition(LateFetchState::Done, now_s, "installed", now_s); }

core::Json LateFetch::status_json() const {
    core::Json j = fsm_.status_json();
    j["failures"] = failures_;
    return j;
}

}  // namespace dv::native
