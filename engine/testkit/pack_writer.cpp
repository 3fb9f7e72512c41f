#include "testkit/pack_writer.hpp"

#include <cstring>

namespace dv::testkit {

std::vector<std::uint8_t> pack_file(std::string_view header_json, const std::vector<std::uint8_t>& data_area) {
    const auto length = std::uint32_t(header_json.size());
    const std::size_t data_offset = (4 + std::size_t(length) + 3) & ~std::size_t(3);
    std::vector<std::uint8_t> out(data_offset + data_area.size(), 0);
    std::memcpy(out.data(), &length, 4);
    if (!header_json.empty()) std::memcpy(out.data() + 4, header_json.data(), header_json.size());
    if (!data_area.empty()) std::memcpy(out.data() + data_offset, data_area.data(), data_area.size());
    return out;
}

}  // namespace dv::testkit
