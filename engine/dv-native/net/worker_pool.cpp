#include "dv-native/net/worker_pool.hpp"

#include "dv-core/num.hpp"
#include "dv-core/thread.hpp"

namespace dv::native {

namespace {

// Never below zero: a count that wrapped would stop the prefetch for good.
void count_down(std::atomic<std::uint64_t>& pending) {
    std::uint64_t v = pending.load();
    while (v > 0 && !pending.compare_exchange_weak(v, v - 1)) {
    }
}

}  // namespace

void fetch_pool_worker(const std::shared_ptr<WorkerPool::Queue>& queue) {
    for (;;) {
        std::optional<WorkerPool::Job> job;
        {
            std::lock_guard lock(queue->mutex);
            job = queue->receiver.recv();
        }
        if (!job) return;
        if (!job->stop->load()) {
            try {
                job->work();
            } catch (...) {
                // A job's failure is its own; the worker lives on.
            }
        }
        count_down(*job->pending);
    }
}

WorkerPool::WorkerPool(std::string name, std::size_t count)
    : stop_(std::make_shared<std::atomic<bool>>(false)), pending_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    auto [tx, rx] = core::channel<Job>();
    sender_.emplace(std::move(tx));
    auto queue = std::make_shared<Queue>(std::move(rx));
    for (std::size_t i = 0; i < count; ++i) {
        auto t = core::spawn_named(name + "-" + std::to_string(i), [queue] { fetch_pool_worker(queue); });
        if (!t) continue;
        t->detach();
        ++threads_;
    }
}

WorkerPool::~WorkerPool() {
    stop_->store(true);
    sender_.reset();
}

void WorkerPool::execute(Work work) {
    pending_->fetch_add(1);
    if (threads_ == 0 || !sender_->send(Job{std::move(work), stop_, pending_})) count_down(*pending_);
}

}  // namespace dv::native
