#include "dv-core/utf8.hpp"

namespace dv::core {

char32_t utf8_next(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xfffd;
    }
    char32_t c = len == 1 ? b0 : b0 & (0x7f >> len);
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        c = (c << 6) | (b & 0x3f);
    }
    i += len;
    return c;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string_view trim_unicode_space_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        if (!is_unicode_space(utf8_next(text, next))) break;
        i = next;
    }
    return text.substr(i);
}

std::string_view trim_unicode_space(std::string_view text) {
    text = trim_unicode_space_start(text);
    // Find the end of the last non-space scalar.
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_unicode_space(utf8_next(text, i))) end = i;
    }
    return text.substr(0, end);
}

}  // namespace dv::core
