#pragma once
// Printed boards of street furniture: the 5 x 7 dot font as the shader reads it, board texts
// packed into glyph codes, and the merged furniture mesh in its two buffers.
#include "dv-gpu/gpu.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace dv::render {

inline constexpr std::uint8_t kGlyphSpace = 36;
inline constexpr std::uint8_t kGlyphLineBreak = 62;
inline constexpr std::uint8_t kGlyphEnd = 63;

using BoardFontTable = std::array<std::uint8_t, 1024>;  // 64 entries of 16 bytes
using BoardText = std::array<std::uint32_t, 4>;         // 16 codes, least significant byte first

BoardFontTable board_font_table();
BoardText encode_board_text(std::string_view utf8);

struct FurnitureBuffers {
    gpu::Buffer vertices;
    gpu::Buffer indices;
    std::uint32_t index_count = 0;
};
FurnitureBuffers upload_furniture_mesh(gpu::Device& device, std::span<const std::uint8_t> vertex_bytes,
                                       std::uint32_t vertex_count, std::span<const std::uint16_t> indices);

}  // namespace dv::render
