#pragma once
// Just enough UTF-8 for cutting and sanitising texts by Unicode scalar values and Unicode white
// space. Malformed bytes decode one at a time as U+FFFD, so every input makes progress.
#include <cstddef>
#include <string_view>

namespace dv::core {

// Decodes the scalar value at `i` and moves `i` past it.
char32_t utf8_next(std::string_view text, std::size_t& i);

// White space as Unicode defines it (the White_Space property).
bool is_unicode_space(char32_t c);

// `text` without leading and trailing Unicode white space.
std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_unicode_space_start(std::string_view text);

}  // namespace dv::core
