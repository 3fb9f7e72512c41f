#include "dv-core/env.hpp"

#include <cstdlib>
#include <map>
#include <mutex>

namespace dv::core {

namespace {

struct Switches {
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>, std::less<>> values;
};

Switches& switches() {
    static Switches s;
    return s;
}

}  // namespace

std::optional<std::string> env_switch(std::string_view name) {
    auto& s = switches();
    std::lock_guard lock(s.mutex);
    if (const auto it = s.values.find(name); it != s.values.end()) return it->second;
    const std::string key(name);
    std::optional<std::string> value;
    if (const char* raw = std::getenv(key.c_str())) value = raw;
    s.values.emplace(key, value);
    return value;
}

void set_env_switch(std::string_view name, std::optional<std::string> value) {
    auto& s = switches();
    std::lock_guard lock(s.mutex);
    s.values.insert_or_assign(std::string(name), std::move(value));
}

}  // namespace dv::core
