#pragma once
// The JSON header of a bike pack.
#include "dv-data/typed_index.hpp"

#include <string_view>

namespace dv::data::bike {

Result<Header> read_header(std::string_view text);

}  // namespace dv::data::bike
