#pragma once
// Channels between worker threads and the frame thread: many senders, one receiver that drains
// without waiting. `channel` is unbounded; `bounded_channel` makes `send` wait while it is full.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace dv::core {

enum class RecvError { Empty, Disconnected };
enum class SendStatus { Sent, Full, Disconnected };

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> queue;
    std::size_t capacity = 0;  // 0: unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;

    bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiver is gone (the value is dropped). A full bounded channel waits.
    bool send(T value) {
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return true;
    }

    // Never waits; the value is moved from only when it was sent.
    SendStatus try_send(T&& value) {
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) return SendStatus::Disconnected;
        if (state_->full()) return SendStatus::Full;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return SendStatus::Sent;
    }

private:
    void release() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        const bool last = --state_->senders == 0;
        lock.unlock();
        if (last) state_->readable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Takes one value without waiting. Disconnected: empty and every sender is gone.
    std::expected<T, RecvError> try_recv() {
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
        }
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

    // Waits for a value; none once the queue is empty and every sender is gone.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

private:
    void release() {
        if (!state_) return;
        std::unique_lock lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
        lock.unlock();
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// capacity 0 is taken as 1: a bounded channel always holds at least one value.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity == 0 ? 1 : capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace dv::core
