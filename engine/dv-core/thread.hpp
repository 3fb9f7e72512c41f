#pragma once
// Named threads: the engine keeps the whole name ("dv-texture-decode"); the OS only takes 15 bytes.
#include "dv-core/result.hpp"

#include <functional>
#include <string>
#include <thread>

namespace dv::core {

// Starts a thread that carries `name`; a thread the OS refuses comes back as an error.
Result<std::thread> spawn_named(std::string name, std::function<void()> body);

// Names the calling thread.
void set_thread_name(std::string name);
// The calling thread's full name; empty when it was never named.
const std::string& thread_name();

}  // namespace dv::core
