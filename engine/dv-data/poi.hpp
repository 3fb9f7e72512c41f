#pragma once
// The JSON header of a POI pack: its class table, texts, cover masks and replacement lists.
#include "dv-data/typed_index.hpp"

#include <string_view>

namespace dv::data::poi {

Result<Header> read_header(std::string_view text);

// The behaviour of a class that names none.
inline std::string_view default_beh() { return "smash"; }

}  // namespace dv::data::poi
