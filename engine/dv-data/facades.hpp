#pragma once
// Facade packs "DVFACD": points along building walls with the colour and kind of facade to paint.
#include "dv-core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dv::data {

struct FacadeRecord {
    double x = 0.0;  // world metres
    double z = 0.0;
    std::uint8_t r = 0, g = 0, b = 0;  // sRGB
    std::uint8_t tag = 0;
    std::uint8_t kind = 0;  // 1 to 8; 0 = none
};

inline constexpr std::uint32_t kFacadeMaxRecords = 0x400000;

Result<std::vector<FacadeRecord>> read_facade_pack(std::span<const std::uint8_t> bytes);

// Reads the u32 header field at `at` and moves past it; "dv-facade: truncated" when the file ends.
Result<std::uint32_t> facade_pack_truncated(std::span<const std::uint8_t> bytes, std::size_t& at);

}  // namespace dv::data
