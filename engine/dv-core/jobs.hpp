#pragma once
// The frame-budgeted job driver: decides per frame how many milliseconds heavy incremental work may
// take, hands out slices in priority order, keeps low-priority kinds from starving and records how
// each kind used its slices. It never runs work itself. One driver per thread; threads other than
// the engine thread meet an undriven driver that grants whatever is asked.
#include "dv-core/json_write.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace dv::core {

// In priority order: a lower value is served first.
enum class JobKind : std::uint8_t {
    ChunkInstall,
    ChunkHandover,
    WaterTiles,
    TileRoads,
    RenderStream,
    LateData,
    PoliceWarm,
    NationalWindow,
    RaceGraph,
    DockSearch,
};
inline constexpr std::size_t kJobKindCount = 10;

const char* job_kind_name(JobKind kind);  // "chunk_install"
double job_min_slice_ms(JobKind kind);

struct JobGrant {
    bool granted = false;
    double ms = 0.0;
};

struct JobKindStats {
    std::uint32_t steps = 0;
    double total_ms = 0.0;
    float worst_ms = 0.0f;
    std::uint32_t overruns = 0;
    float worst_overrun_granted = 0.0f;
    float worst_overrun_spent = 0.0f;
    std::uint32_t skipped = 0;
    std::uint8_t starve_streak = 0;
    bool pending = false;
    bool ran_this_frame = false;
};

struct LastOverrun {
    JobKind kind = JobKind::ChunkInstall;
    float granted = 0.0f;
    float spent = 0.0f;
    std::uint64_t frame = 0;
};

struct JobDriver {
    bool driven = false;
    bool loading = false;
    std::uint64_t frames = 0;
    double budget = 0.0;
    double spent = 0.0;
    std::uint64_t floor_frames = 0;
    double budget_total = 0.0;
    std::optional<LastOverrun> last_overrun;
    std::array<JobKindStats, kJobKindCount> kinds{};
};

// All act on the calling thread's driver. The session begins the driver's frame once per host
// frame, after the frame timer's frame has begun.
void jobs_begin_frame(bool loading);
JobGrant jobs_request_budget(JobKind kind, double wanted_ms);
void jobs_set_pending(JobKind kind, bool pending);
void jobs_record_run(JobKind kind, double granted_ms, double spent_ms, bool more);
Json jobs_status();

}  // namespace dv::core
