#pragma once
// The destruction document "smash.json.gz": breakable buildings and loose waste of a region.
#include "dv-data/typed_dvb.hpp"

#include <string_view>

namespace dv::data::smash {

// The inflated document text; only white space may follow it.
Result<Doc> read_doc(std::string_view text);

}  // namespace dv::data::smash
