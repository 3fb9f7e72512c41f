#include "dv-data/smash.hpp"

namespace dv::data::smash {

Result<Doc> read_doc(std::string_view text) { return read_json_text<Doc>(text); }

}  // namespace dv::data::smash
