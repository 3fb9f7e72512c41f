#include "testkit/logic_tile_writer.hpp"

namespace dv::testkit {

std::vector<std::uint8_t> write_logic_tile(std::string_view header, std::span<const std::uint8_t> heights) {
    std::vector<std::uint8_t> out = {'D', 'V', 'L', '1'};
    const auto n = static_cast<std::uint32_t>(header.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), heights.begin(), heights.end());
    return out;
}

}  // namespace dv::testkit
