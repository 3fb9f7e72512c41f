#pragma once
// Resumable work on a time budget. Long builds are coroutines returning Task<T>; they `co_await
// yield_now()` at checkpoints when their slice of the frame is used up, and their owner polls them
// again on a later frame. Nothing wakes a task: polling is the only way it moves. A task may
// `co_await` another Task; a yield deep inside suspends the whole chain, and the next poll resumes
// exactly there.
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

namespace dv::core {

namespace detail {

// Shared by every task of one awaited chain: the coroutine that runs when the chain is polled next.
struct TaskRoot {
    std::coroutine_handle<> current;
};

struct TaskPromiseBase {
    TaskRoot own_root;
    TaskRoot* root = &own_root;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
            auto& promise = self.promise();
            if (!promise.continuation) return std::noop_coroutine();
            promise.root->current = promise.continuation;
            return promise.continuation;
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    void return_void() noexcept {}
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::TaskPromise<T> {
        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return handle_ && handle_.done(); }

    // Runs the task until it yields or completes; true when it has completed.
    bool poll() {
        if (!handle_ || handle_.done()) return true;
        auto& root = *handle_.promise().root;
        if (!root.current) root.current = handle_;
        root.current.resume();
        return handle_.done();
    }

    // The completed task's value; a failure inside the task is rethrown here.
    T take() { return handle_.promise().take(); }

    // Polls until completion and gives the value.
    T run() {
        while (!poll()) {
        }
        return take();
    }

    // Awaiting a task runs it inside the awaiting chain.
    struct Awaiter {
        Handle child;
        bool await_ready() noexcept { return !child || child.done(); }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            auto& promise = child.promise();
            promise.root = parent.promise().root;
            promise.continuation = parent;
            promise.root->current = child;
            return child;
        }
        T await_resume() { return child.promise().take(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

private:
    Handle handle_;
};

// Suspends once: the poll that reaches it returns, the next poll continues after it.
struct YieldNow {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

inline YieldNow yield_now() { return {}; }

}  // namespace dv::core
