#pragma once
// Byte layout of pack files for tests: u32 header length, header JSON, zero padding to a
// multiple of 4, then the data area.
#include <cstdint>
#include <string_view>
#include <vector>

namespace dv::testkit {

std::vector<std::uint8_t> pack_file(std::string_view header_json, const std::vector<std::uint8_t>& data_area);

}  // namespace dv::testkit
