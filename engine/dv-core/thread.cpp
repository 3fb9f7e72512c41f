#include "dv-core/thread.hpp"

#include <pthread.h>

#include <system_error>

namespace dv::core {

namespace {
thread_local std::string t_name;
}

void set_thread_name(std::string name) {
    // Linux allows 16 bytes including the terminator.
    const std::string os_name = name.substr(0, 15);
    pthread_setname_np(pthread_self(), os_name.c_str());
    t_name = std::move(name);
}

const std::string& thread_name() { return t_name; }

Result<std::thread> spawn_named(std::string name, std::function<void()> body) {
    try {
        return std::thread([name = std::move(name), body = std::move(body)]() mutable {
            set_thread_name(std::move(name));
            body();
        });
    } catch (const std::system_error& e) {
        return fail(std::string("thread: ") + e.what());
    }
}

}  // namespace dv::core
