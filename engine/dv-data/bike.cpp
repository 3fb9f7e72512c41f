#include "dv-data/bike.hpp"

namespace dv::data::bike {

Result<Header> read_header(std::string_view text) { return read_json_text<Header>(text); }

}  // namespace dv::data::bike
