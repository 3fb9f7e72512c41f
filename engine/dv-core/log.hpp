#pragma once
// The engine's log: "[dv-native] " + text + "\n" on standard error, through a sink that tests can
// replace to capture lines.
#include <functional>
#include <string>
#include <string_view>

namespace dv::core {

// Receives each whole line, prefix and line break included.
using LogSink = std::function<void(std::string_view line)>;

void log_line(std::string_view text);
// An empty sink restores standard error. Returns the previous sink.
LogSink set_log_sink(LogSink sink);

}  // namespace dv::core
