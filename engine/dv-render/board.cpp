#include "dv-render/board.hpp"

#include "dv-core/utf8.hpp"

#include <cstring>
#include <vector>

namespace dv::render {

namespace {

// Seven rows of five pixels per glyph, top row first, as the board font defines them.
constexpr const char* kGlyphs[40] = {
    "01110 10001 10011 10101 11001 10001 01110", "00100 01100 00100 00100 00100 00100 01110",
    "01110 10001 00001 00010 00100 01000 11111", "11110 00001 00001 01110 00001 00001 11110",
    "00010 00110 01010 10010 11111 00010 00010", "11111 10000 11110 00001 00001 10001 01110",
    "00110 01000 10000 11110 10001 10001 01110", "11111 00001 00010 00100 01000 01000 01000",
    "01110 10001 10001 01110 10001 10001 01110", "01110 10001 10001 01111 00001 00010 01100",
    "01110 10001 10001 11111 10001 10001 10001", "11110 10001 10001 11110 10001 10001 11110",
    "01110 10001 10000 10000 10000 10001 01110", "11110 10001 10001 10001 10001 10001 11110",
    "11111 10000 10000 11110 10000 10000 11111", "11111 10000 10000 11110 10000 10000 10000",
    "01110 10001 10000 10111 10001 10001 01111", "10001 10001 10001 11111 10001 10001 10001",
    "01110 00100 00100 00100 00100 00100 01110", "00111 00010 00010 00010 00010 10010 01100",
    "10001 10010 10100 11000 10100 10010 10001", "10000 10000 10000 10000 10000 10000 11111",
    "10001 11011 10101 10101 10001 10001 10001", "10001 11001 10101 10011 10001 10001 10001",
    "01110 10001 10001 10001 10001 10001 01110", "11110 10001 10001 11110 10000 10000 10000",
    "01110 10001 10001 10001 10101 10010 01101", "11110 10001 10001 11110 10100 10010 10001",
    "01111 10000 10000 01110 00001 00001 11110", "11111 00100 00100 00100 00100 00100 00100",
    "10001 10001 10001 10001 10001 10001 01110", "10001 10001 10001 10001 10001 01010 00100",
    "10001 10001 10001 10101 10101 10101 01010", "10001 10001 01010 00100 01010 10001 10001",
    "10001 10001 01010 00100 00100 00100 00100", "11111 00001 00010 00100 01000 10000 11111",
    "00000 00000 00000 00000 00000 00000 00000", "00000 00000 00000 00000 00110 00100 01000",
    "00000 00000 00000 00000 00000 00110 00110", "00000 00000 00000 11111 00000 00000 00000",
};

}  // namespace

BoardFontTable board_font_table() {
    BoardFontTable t{};
    for (std::size_t g = 0; g < 40; ++g) {
        std::uint64_t mask = 0;
        std::uint32_t n = 0;
        for (const char* p = kGlyphs[g]; *p; ++p) {
            if (*p == ' ') continue;
            if (*p == '1') mask |= 1ull << n;
            ++n;
        }
        for (int b = 0; b < 8; ++b) t[g * 16 + b] = static_cast<std::uint8_t>(mask >> (8 * b));
    }
    return t;
}

BoardText encode_board_text(std::string_view utf8) {
    std::array<std::uint8_t, 16> codes;
    codes.fill(kGlyphEnd);
    std::size_t i = 0;
    for (std::size_t k = 0; k < 16 && i < utf8.size(); ++k) {
        char32_t c = core::utf8_next(utf8, i);
        if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        std::uint8_t code = kGlyphSpace;
        if (c >= '0' && c <= '9') code = static_cast<std::uint8_t>(c - '0');
        else if (c >= 'A' && c <= 'Z') code = static_cast<std::uint8_t>(10 + (c - 'A'));
        else if (c == ',') code = 37;
        else if (c == '.') code = 38;
        else if (c == '-') code = 39;
        else if (c == '\n' || c == '|') code = kGlyphLineBreak;
        codes[k] = code;
    }
    BoardText t{};
    for (std::size_t k = 0; k < 16; ++k) t[k / 4] |= std::uint32_t{codes[k]} << (8 * (k % 4));
    return t;
}

FurnitureBuffers upload_furniture_mesh(gpu::Device& device, std::span<const std::uint8_t> vertex_bytes,
                                       std::uint32_t vertex_count, std::span<const std::uint16_t> indices) {
    FurnitureBuffers f;
    const std::size_t vbytes = std::min<std::size_t>(vertex_bytes.size(), std::size_t{vertex_count} * 24);
    f.vertices = device.create_buffer_init("furniture vertices", gpu::buffer_usage::Vertex, vertex_bytes.first(vbytes));
    std::vector<std::uint16_t> padded(indices.begin(), indices.end());
    if (padded.size() % 2) padded.push_back(0);
    std::vector<std::uint8_t> ibytes(padded.size() * 2);
    if (!padded.empty()) std::memcpy(ibytes.data(), padded.data(), ibytes.size());
    f.indices = device.create_buffer_init("furniture indices", gpu::buffer_usage::Index, ibytes);
    f.index_count = static_cast<std::uint32_t>(indices.size());
    return f;
}

}  // namespace dv::render
