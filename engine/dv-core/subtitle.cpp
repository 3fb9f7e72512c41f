#include "dv-core/subtitle.hpp"

#include "dv-core/utf8.hpp"

#include <optional>

namespace dv::core {

namespace {

std::size_t word_count(std::string_view text) {
    std::size_t words = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size();) {
        const bool space = is_unicode_space(utf8_next(text, i));
        if (!space && !in_word) ++words;
        in_word = !space;
    }
    return words;
}

// Byte length of the first n scalar values, or none when the text is not longer than n.
std::optional<std::size_t> prefix_bytes(std::string_view text, std::uint64_t n) {
    std::size_t i = 0;
    for (std::uint64_t k = 0; k < n; ++k) {
        if (i >= text.size()) return std::nullopt;
        utf8_next(text, i);
    }
    if (i >= text.size()) return std::nullopt;
    return i;
}

// The greatest cut point (the byte index of the space after a mark) at or beyond `min_cut`.
std::optional<std::size_t> mark_cut(std::string_view window, std::initializer_list<std::string_view> marks,
                                    std::size_t min_cut) {
    std::optional<std::size_t> cut;
    for (const auto mark : marks) {
        const std::size_t at = window.rfind(mark);
        if (at == std::string_view::npos) continue;
        const std::size_t point = at + 1;
        if (point >= min_cut && (!cut || point > *cut)) cut = point;
    }
    return cut;
}

}  // namespace

void SubtitleQueue::push(std::string_view chunk) {
    double duration = static_cast<double>(word_count(chunk)) / 2.6 + 0.9;
    if (!first) duration -= 0.5;
    first = false;
    entries.push_back({speaker, std::string(chunk), clock, clock + duration, flag});
    clock += duration;
}

void queue_subtitle_lines(std::string_view line, std::uint64_t width, SubtitleQueue& queue) {
    const std::uint64_t n = width < 9 ? 8 : width;
    std::string_view rest = trim_unicode_space(line);
    while (!rest.empty()) {
        const auto limit = prefix_bytes(rest, n);
        if (!limit) {
            queue.push(rest);
            return;
        }
        const std::string_view window = rest.substr(0, *limit);
        const std::size_t min_cut = *limit / 3;
        auto cut = mark_cut(window, {". ", "? ", "! ", ": "}, min_cut);
        if (!cut) cut = mark_cut(window, {", ", "; "}, min_cut);
        if (!cut) {
            const std::size_t space = window.rfind(' ');
            cut = space != std::string_view::npos && space > 0 ? space : *limit;
        }
        const std::string_view chunk = trim_unicode_space(rest.substr(0, *cut));
        if (!chunk.empty()) queue.push(chunk);
        rest = trim_unicode_space_start(rest.substr(*cut));
    }
}

}  // namespace dv::core
