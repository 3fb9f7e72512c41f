#pragma once
// The JSON header of a dvb document, read whole (`dvb::Header`) or with its document split into
// raw member texts (`dvb::Split`).
#include "dv-data/typed_dvb.hpp"

#include <string_view>

namespace dv::data {

Result<dvb::Header> read_dvb_header(std::string_view json);
// The keys and texts are copies of slices of `json`; keys written with escapes are refused.
Result<dvb::Split> read_dvb_split(std::string_view json);

}  // namespace dv::data
