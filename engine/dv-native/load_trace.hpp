#pragma once
// The start-up download trace: every download of a load with its size and timing, named stage
// marks and notes, turned at the end into a one-line summary and one line per download.
#include "dv-core/result.hpp"
#include "dv-native/net/content_net.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace dv::native {

class LoadTrace {
public:
    struct Fetch {
        std::string name;  // the last three segments of the URL, without scheme and query
        std::uint64_t bytes = 0;
        std::uint32_t start = 0;
        std::uint32_t duration = 0;
        bool ok = false;
    };
    struct Mark {
        std::string label;
        std::uint32_t ms = 0;
    };

    LoadTrace();

    void record(std::string_view url, std::uint64_t bytes, std::uint32_t start, std::uint32_t end, bool ok);
    void mark(std::string_view label);
    void note(std::string text);
    std::vector<std::string> lines() const;
    std::string report() const;
    // Milliseconds since creation, saturated to 32 bits.
    std::uint32_t now_ms() const;

    std::vector<Fetch> fetches() const;

private:
    std::chrono::steady_clock::time_point created_;
    mutable std::mutex fetch_mutex_, mark_mutex_, note_mutex_;
    std::vector<Fetch> fetches_;
    std::vector<Mark> marks_;
    std::vector<std::string> notes_;
};

// The trace's name of a URL.
std::string trace_name(std::string_view url);

// A download through the content network, recorded in the trace; the result is unchanged.
Result<Bytes> fetch_traced(LoadTrace& trace, const ContentNet& net, std::string_view url);

}  // namespace dv::native
