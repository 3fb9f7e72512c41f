#pragma once
// The JSON header of a bike pack.
#include "dv-data/typed_index.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace dv::data::bike {

Result<Header> read_header(std::string_view text);

// How many area records to reserve room for: the header's count, but no more than a body of
// `body_length` bytes can hold (each area record takes at least 5 bytes).
inline std::uint64_t area_reserve(const Header& h, std::uint64_t body_length) {
    return std::min<std::uint64_t>(h.areas, body_length / 5);
}

}  // namespace dv::data::bike
