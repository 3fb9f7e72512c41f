#include "dv-core/log.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace dv::core {

namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

LogSink& current_sink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void log_line(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 13);
    line += "[dv-native] ";
    line += text;
    line += '\n';
    std::lock_guard lock(sink_mutex());
    if (auto& sink = current_sink()) {
        sink(line);
    } else {
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

LogSink set_log_sink(LogSink sink) {
    std::lock_guard lock(sink_mutex());
    return std::exchange(current_sink(), std::move(sink));
}

}  // namespace dv::core
