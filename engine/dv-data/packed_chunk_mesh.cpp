#include "dv-data/packed_chunk_mesh.hpp"

namespace dv::data {

Positions pack_positions(std::vector<std::int32_t> positions) {
    if (positions.size() % 3 != 0) return positions;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(positions.size() * 2);
    std::int64_t prev[3] = {0, 0, 0};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::int64_t d = std::int64_t{positions[i]} - prev[i % 3];
        prev[i % 3] = positions[i];
        std::uint64_t z = (static_cast<std::uint64_t>(d) << 1) ^ static_cast<std::uint64_t>(d >> 63);
        while (z >= 0x80) {
            bytes.push_back(static_cast<std::uint8_t>(z | 0x80));
            z >>= 7;
        }
        bytes.push_back(static_cast<std::uint8_t>(z));
    }
    if (bytes.size() >= positions.size() * 4) return positions;
    bytes.shrink_to_fit();
    return PackedPositions{std::move(bytes), static_cast<std::uint32_t>(positions.size() / 3)};
}

std::vector<std::int32_t> unpack_positions(const Positions& positions) {
    if (const auto* list = std::get_if<std::vector<std::int32_t>>(&positions)) return *list;
    const auto& p = std::get<PackedPositions>(positions);
    std::vector<std::int32_t> out;
    out.reserve(std::size_t{p.vertices} * 3);
    std::int64_t prev[3] = {0, 0, 0};
    std::size_t at = 0;
    while (at < p.bytes.size() && out.size() < std::size_t{p.vertices} * 3) {
        std::uint64_t z = 0;
        for (int shift = 0; at < p.bytes.size() && shift < 64; shift += 7) {
            const std::uint8_t b = p.bytes[at++];
            z |= std::uint64_t{b & 0x7Fu} << shift;
            if (!(b & 0x80)) break;
        }
        const std::int64_t d = static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
        const std::size_t c = out.size() % 3;
        prev[c] += d;
        out.push_back(static_cast<std::int32_t>(prev[c]));
    }
    return out;
}

std::variant<std::vector<std::uint16_t>, std::vector<std::uint32_t>> narrow_indices(std::size_t position_values,
                                                                                    std::vector<std::uint32_t> indices) {
    if (position_values > 196610) return indices;
    std::vector<std::uint16_t> narrow(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) narrow[i] = static_cast<std::uint16_t>(indices[i]);
    return narrow;
}

}  // namespace dv::data
