#pragma once
// Small text helpers of the audio scripts and keys: Unicode white-space splitting, strict number
// parsing and UTF-16 code units of UTF-8 text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::audio {

// Splits on every character Unicode counts as white space; empty pieces are dropped.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);
// A finite decimal float, the whole text ("+" allowed in front); none otherwise.
std::optional<float> parse_f32(std::string_view text);
// An unsigned decimal of at most 8 bits ("+" allowed in front); none otherwise.
std::optional<std::uint8_t> parse_u8(std::string_view text);
// UTF-16 code units of UTF-8 text (invalid bytes as U+FFFD).
std::vector<std::uint16_t> utf16_units(std::string_view text);

}  // namespace dv::audio
