#pragma once
// The compact form in which a loaded chunk keeps its indexed mesh: 16-bit indices whenever the
// vertex count allows, positions delta-coded when that is smaller.
#include <cstdint>
#include <variant>
#include <vector>

namespace dv::data {

// Delta-coded positions (per component against the previous vertex, zigzag, LEB128), or the
// input list when packing would not make it smaller.
struct PackedPositions {
    std::vector<std::uint8_t> bytes;
    std::uint32_t vertices = 0;
};
using Positions = std::variant<PackedPositions, std::vector<std::int32_t>>;

// Packs positions (three i32 per vertex; a length not a multiple of three stays unpacked).
Positions pack_positions(std::vector<std::int32_t> positions);
// The i32 list of either form.
std::vector<std::int32_t> unpack_positions(const Positions& positions);

template <class Item>
struct PackedChunkMesh {
    std::variant<std::vector<std::uint16_t>, std::vector<std::uint32_t>> indices;  // 16-bit first
    std::vector<Item> items;
    Positions positions;
    double value = 0.0;
};

// Up to 65,536 vertices the indices keep their low 16 bits.
std::variant<std::vector<std::uint16_t>, std::vector<std::uint32_t>> narrow_indices(std::size_t position_values,
                                                                                    std::vector<std::uint32_t> indices);

template <class Item>
PackedChunkMesh<Item> pack_chunk_mesh(std::vector<std::int32_t> positions, double value,
                                      std::vector<std::uint32_t> indices, std::vector<Item> items) {
    PackedChunkMesh<Item> out;
    out.indices = narrow_indices(positions.size(), std::move(indices));
    out.positions = pack_positions(std::move(positions));
    out.items = std::move(items);
    out.value = value;
    return out;
}

}  // namespace dv::data
