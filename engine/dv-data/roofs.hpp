#pragma once
// Roof colour packs "DVROOF": a colour and roof-paint pattern per roof, keyed by a point inside it,
// with a separate colour and pattern for flat roofs.
#include "dv-core/result.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dv::data {

struct RoofFlat {
    std::uint8_t pattern = 0;  // 0 to 10
    std::array<std::uint8_t, 3> colour{};
};

struct RoofSpot {
    double x = 0.0;
    double z = 0.0;
    std::optional<RoofFlat> flat;
    std::array<std::uint8_t, 3> colour{};
    std::uint8_t pattern = 0;  // 0 to 10
};

struct RoofPack {
    std::vector<RoofSpot> roofs;
    std::array<std::uint8_t, 3> default_colour{};
};

inline constexpr std::uint32_t kRoofMaxRecords = 0x400000;

Result<RoofPack> read_roof_pack(std::span<const std::uint8_t> bytes);

}  // namespace dv::data
