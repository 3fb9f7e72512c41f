#pragma once
// The host's fetch worker pool: named threads taking boxed jobs from one queue. The pool alone
// checks the stop flag and counts a job down, once, after it ran or was skipped.
#include "dv-core/channel.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dv::native {

class WorkerPool {
public:
    using Work = std::function<void()>;

    // `count` detached threads named name + "-" + index; one that cannot start is skipped.
    WorkerPool(std::string name, std::size_t count);
    // Sets the stop flag and closes the queue: queued jobs are skipped, running ones finish.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void execute(Work work);
    // Jobs queued or running.
    std::uint64_t pending() const { return pending_->load(); }
    const std::shared_ptr<std::atomic<std::uint64_t>>& pending_handle() const { return pending_; }
    std::size_t threads() const { return threads_; }

private:
    struct Job {
        Work work;
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<std::atomic<std::uint64_t>> pending;
    };
    struct Queue {
        explicit Queue(core::Receiver<Job> r) : receiver(std::move(r)) {}
        std::mutex mutex;
        core::Receiver<Job> receiver;
    };
    friend void fetch_pool_worker(const std::shared_ptr<WorkerPool::Queue>& queue);

    std::optional<core::Sender<Job>> sender_;
    std::shared_ptr<std::atomic<bool>> stop_;
    std::shared_ptr<std::atomic<std::uint64_t>> pending_;
    std::size_t threads_ = 0;
};

// The body of one pool thread: take a job under the queue's lock, run it, until the queue closes.
void fetch_pool_worker(const std::shared_ptr<WorkerPool::Queue>& queue);

}  // namespace dv::native
