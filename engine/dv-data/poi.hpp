#pragma once
// The JSON header of a POI pack: its class table, texts, cover masks and replacement lists.
#include "dv-data/typed_index.hpp"

#include <cstdint>
#include <string_view>

namespace dv::data::poi {

Result<Header> read_header(std::string_view text);

// Whether a body of `body_length` bytes holds the header's n records of 10 bytes (compared as
// n <= body_length / 10, so that no product overflows).
inline bool body_holds(const Header& h, std::uint64_t body_length) { return h.n <= body_length / 10; }

}  // namespace dv::data::poi
