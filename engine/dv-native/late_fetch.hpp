#pragma once
// The late data files (street furniture, breakable buildings): asked for once the session's ring
// is ready, retried with a growing delay when the download fails, never again when unreadable.
#include "dv-core/fsm.hpp"
#include "dv-core/json_write.hpp"

#include <cstdint>

namespace dv::native {

enum class LateFetchState : std::uint8_t { NotAsked, Asked, Done, Failed };
const char* fsm_state_name(LateFetchState s);

class LateFetch {
public:
    // `name` is "furniture" or "smash".
    explicit LateFetch(const char* name);

    void transition(LateFetchState next, double until, const char* reason, double value);
    // True when the download must start now (the record is then "Asked").
    bool tick(bool ring_ready, double now_s);
    void fail_download(double now_s);
    void fail_unreadable(double now_s);
    void installed(double now_s);
    core::Json status_json() const;

    LateFetchState state() const { return fsm_.current; }
    double until() const { return until_; }
    std::uint32_t failures() const { return failures_; }
    const core::FsmRecord& trace() const { return fsm_; }

private:
    core::Fsm<LateFetchState> fsm_;
    double until_ = 0.0;
    std::uint32_t failures_ = 0;
};

}  // namespace dv::native
