#include "dv-data/dvb_header.hpp"

namespace dv::data {

Result<dvb::Header> read_dvb_header(std::string_view json) { return read_json_text<dvb::Header>(json); }

Result<dvb::Split> read_dvb_split(std::string_view json) { return read_json_text<dvb::Split>(json); }

}  // namespace dv::data
