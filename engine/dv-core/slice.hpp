#pragma once
// Time-sliced jobs: a long build written as a Task with checkpoints, run a few milliseconds per
// frame on the frame thread (Inline) or whole on a worker that sends its value back (Thread). The
// budget's deadline decides when a checkpoint yields; without a deadline nothing ever yields, so
// the same task code runs to completion on a worker in one poll.
#include "dv-core/channel.hpp"
#include "dv-core/frame.hpp"
#include "dv-core/jobs.hpp"
#include "dv-core/prof.hpp"
#include "dv-core/task.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace dv::core {

// Where in the program text a checkpoint stands.
struct SiteLabel {
    const char* file = "";
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    static SiteLabel here(std::source_location loc = std::source_location::current()) {
        return {loc.file_name(), loc.line(), loc.column()};
    }
};

// "file:line", or "start" without a label.
std::string site_text(const std::optional<SiteLabel>& site);

// The thread's label of the checkpoint where the running task last yielded.
std::optional<SiteLabel>& current_site();

struct SlowStep {
    std::string from;  // site where the step resumed, or "start"
    double ms = 0.0;   // rounded to 0.1 ms
    std::string to;    // site where it yielded, or "end"
};

inline constexpr std::size_t kSlowStepCap = 16;

// Appends to the thread's list unless it already holds kSlowStepCap records.
void record_slow_step(std::string from, double ms, std::string to);
const std::vector<SlowStep>& slow_steps();
std::vector<SlowStep> take_slow_steps();

struct SliceBudget {
    std::optional<double> deadline;  // profiler-clock ms; none = never yield
    std::uint32_t ticks = 0;         // ticks passed under a deadline (wraps)
    std::uint32_t yields = 0;        // yields for a passed deadline (wraps)

    void start(double ms) { deadline = prof_now() + ms; }
    void clear() { deadline.reset(); }

    struct Checkpoint {
        SliceBudget* budget;
        SiteLabel site;
        bool pass;  // decided when the awaiter was made: no clock read after that
        bool await_ready() const noexcept { return pass; }
        void await_suspend(std::coroutine_handle<> h) const noexcept { yield_now().await_suspend(h); }
        void await_resume() const noexcept {}
    };

    // Yields once when the deadline has passed.
    [[nodiscard]] Checkpoint checkpoint(SiteLabel site = SiteLabel::here());
    // Counts one unit of work; on every 32nd under a deadline it behaves as `checkpoint`. Without
    // a deadline it reads no clock.
    [[nodiscard]] Checkpoint tick(SiteLabel site = SiteLabel::here());
};

bool deadline_passed(const SliceBudget& budget);

using SharedBudget = std::shared_ptr<SliceBudget>;

inline SharedBudget make_budget() { return std::make_shared<SliceBudget>(); }

[[noreturn]] void job_thread_lost();

// A job producing one T; see the file comment.
template <class T>
class SliceJob {
public:
    struct Inline {
        Task<T> task;
        SharedBudget budget;
        double total = 0.0;
        double longest = 0.0;
        std::optional<SiteLabel> site;
        std::uint32_t steps = 0;
    };
    struct Thread {
        Receiver<T> receiver;
        std::uint32_t steps = 0;
    };

    static SliceJob inline_job(Task<T> task, SharedBudget budget) {
        Inline s;
        s.task = std::move(task);
        s.budget = std::move(budget);
        return SliceJob(std::move(s));
    }
    static SliceJob thread_job(Receiver<T> receiver) { return SliceJob(Thread{std::move(receiver), 0}); }

    bool is_thread() const { return std::holds_alternative<Thread>(state_); }
    const Inline* inline_state() const { return std::get_if<Inline>(&state_); }
    std::uint32_t steps() const {
        return std::visit([](const auto& s) { return s.steps; }, state_);
    }

    // One step of at most `ms`; the value once the job has finished (delivered exactly once).
    std::optional<T> step(double ms) {
        if (auto* t = std::get_if<Thread>(&state_)) {
            ++t->steps;
            auto got = t->receiver.try_recv();
            if (got) return std::move(*got);
            if (got.error() == RecvError::Disconnected) job_thread_lost();
            return std::nullopt;
        }
        auto& job = std::get<Inline>(state_);
        if (!job.task.valid()) throw std::logic_error("a finished job was stepped");
        const double t0 = prof_now();
        job.budget->start(ms);
        ++job.steps;
        const std::optional<SiteLabel> before = job.site;
        std::optional<SiteLabel> previous = std::exchange(current_site(), job.site);
        const bool done = job.task.poll();
        const double d = prof_now() - t0;
        job.site = std::exchange(current_site(), std::move(previous));
        if (d > ms + 15.0 && prof_enabled())
            record_slow_step(site_text(before), std::round(d * 10.0) / 10.0, done ? "end" : site_text(job.site));
        job.total += d;
        if (d > job.longest) job.longest = d;
        if (!done) return std::nullopt;
        T value = job.task.take();
        job.task = Task<T>();
        return value;
    }

    // A step under the frame's job accounting; a refused request leaves the job untouched.
    std::optional<T> step_budgeted(JobKind kind, double ms) {
        if (is_thread()) return step(0.0);
        const JobGrant grant = jobs_request_budget(kind, ms);
        if (!grant.granted) return std::nullopt;
        const FramePhase previous = frame_phase_enter(FramePhase::Jobs);
        const double before = std::get<Inline>(state_).total;
        std::optional<T> result;
        try {
            result = step(grant.ms);
        } catch (...) {
            frame_phase_enter(previous);
            throw;
        }
        const double spent = std::get<Inline>(state_).total - before;
        jobs_record_run(kind, grant.ms, spent, !result.has_value());
        frame_phase_enter(previous);
        return result;
    }

    // Completes the job now, blocking the caller.
    T finish() && {
        if (auto* t = std::get_if<Thread>(&state_)) {
            auto got = t->receiver.recv();
            if (!got) job_thread_lost();
            return std::move(*got);
        }
        auto& job = std::get<Inline>(state_);
        if (!job.task.valid()) throw std::logic_error("a finished job was stepped");
        job.budget->clear();
        while (!job.task.poll()) {
        }
        T value = job.task.take();
        job.task = Task<T>();
        return value;
    }

private:
    explicit SliceJob(Inline s) : state_(std::move(s)) {}
    explicit SliceJob(Thread s) : state_(std::move(s)) {}

    std::variant<Inline, Thread> state_;
};

}  // namespace dv::core
