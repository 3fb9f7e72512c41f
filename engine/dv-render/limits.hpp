#pragma once
// Buffer limits: a chunk's four geometry streams cut into windows that each fit one GPU buffer,
// with every draw item rebased onto the windows that hold its data.
#include "dv-gpu/types.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dv::render {

// The fields of a chunk draw item that windowing reads and rebases.
struct WindowedDraw {
    std::uint32_t instanced = 0;  // not 0: a shared mesh drawn with instances, never windowed
    std::uint32_t first = 0;      // first vertex (not indexed) or first index
    std::uint32_t count = 0;
    std::int32_t base_vertex = 0;
    std::uint8_t vertex_layout = 0;  // 0: 24-byte vertices, else 44-byte
    std::uint8_t index_format = 2;   // 0: 16-bit, 1: 32-bit, 2: not indexed
};

struct GeometryWindow {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
    std::uint8_t geometry_class = 0;
};

inline constexpr std::uint32_t kNoWindow = 0xFFFFFFFFu;

struct DrawPlacement {
    std::uint32_t placed = 0;
    std::uint32_t vertex_window = kNoWindow;
    std::uint32_t index_window = kNoWindow;
};

struct GeometryPlan {
    std::vector<GeometryWindow> windows;  // class 0, then 1, 2 and 3
    std::vector<DrawPlacement> placements;
    std::uint64_t dropped = 0;
};

struct PackedRanges {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> windows;
    std::vector<std::optional<std::uint32_t>> assignment;  // per range, its window within the class
};

PackedRanges pack_ranges(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, std::uint64_t stream_size,
                         std::uint64_t limit, std::uint64_t unit);
// The window plan of a chunk; the items are rebased in place.
GeometryPlan split_upload_pieces(std::vector<WindowedDraw>& items, const std::array<std::uint64_t, 4>& stream_sizes,
                                 std::uint64_t limit);

// min(max_buffer_size / 2, 128 MiB) down to a multiple of 4.
std::uint64_t geometry_window_limit(const gpu::Limits& limits);
// The most instances one chunk may hold on the device (80 bytes each).
std::uint64_t max_chunk_instances(const gpu::Limits& limits);

}  // namespace dv::render
