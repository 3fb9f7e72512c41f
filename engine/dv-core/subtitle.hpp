#pragma once
// Spoken lines cut into subtitle chunks that fit on screen, each timed by its word count and
// queued one after another on the caller's running clock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv::core {

struct SubtitleEntry {
    std::string speaker;
    std::string text;
    double start = 0.0;  // seconds
    double end = 0.0;
    std::uint8_t flag = 0;
};

// Owned by the caller, which sets speaker, flag and `first` before each line.
struct SubtitleQueue {
    bool first = true;  // cleared once the line's first chunk is queued
    std::vector<SubtitleEntry> entries;
    double clock = 0.0;  // start of the next chunk, seconds
    std::string speaker;
    std::uint8_t flag = 0;

    // Appends one chunk and advances the clock by its duration.
    void push(std::string_view chunk);
};

// Cuts `line` into chunks of at most `width` characters (at least 8), preferring sentence ends,
// then clause ends, then spaces.
void queue_subtitle_lines(std::string_view line, std::uint64_t width, SubtitleQueue& queue);

}  // namespace dv::core
