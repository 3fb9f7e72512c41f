#pragma once
// The street furniture document "furniture.json.gz": placed items stored column by column, with a
// shared type table and tune table.
#include "dv-data/typed_index.hpp"

#include <string_view>

namespace dv::data::furniture {

// The inflated document text; only white space may follow it.
Result<Doc> read_doc(std::string_view text);

// A tune whose four distances are all 0 (-0 included) and that does not topple is no tune.
bool is_no_tune(const TuneRaw& tune);

}  // namespace dv::data::furniture
