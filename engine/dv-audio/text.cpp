#include "dv-audio/text.hpp"

#include "dv-core/utf8.hpp"

#include <charconv>
#include <cmath>

namespace dv::audio {

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    std::size_t start = 0;
    bool in_token = false;
    while (i < text.size()) {
        const std::size_t at = i;
        const char32_t c = core::utf8_next(text, i);
        if (core::is_unicode_space(c)) {
            if (in_token) out.push_back(text.substr(start, at - start));
            in_token = false;
        } else if (!in_token) {
            in_token = true;
            start = at;
        }
    }
    if (in_token) out.push_back(text.substr(start));
    return out;
}

std::optional<float> parse_f32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    float v = 0.0f;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
    // "inf" and "nan" parse, but no script figure means either.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::uint8_t> parse_u8(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(v);
}

std::vector<std::uint16_t> utf16_units(std::string_view text) {
    std::vector<std::uint16_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = core::utf8_next(text, i);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<std::uint16_t>(c));
        }
    }
    return out;
}

}  // namespace dv::audio
