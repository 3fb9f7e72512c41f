#include "dv-data/poi.hpp"

namespace dv::data::poi {

Result<Header> read_header(std::string_view text) { return read_json_text<Header>(text); }

}  // namespace dv::data::poi
