#include "testkit/dvb_writer.hpp"

namespace dv::testkit {

std::uint64_t DvbBinary::add(const std::vector<std::uint8_t>& data, std::size_t align) {
    while (bytes.size() % align != 0) bytes.push_back(0);
    const std::uint64_t offset = bytes.size();
    bytes.insert(bytes.end(), data.begin(), data.end());
    return offset;
}

std::vector<std::uint8_t> dvb_file(std::string_view magic, std::string_view header_json,
                                   const std::vector<std::uint8_t>& binary) {
    std::vector<std::uint8_t> out(magic.begin(), magic.end());
    const auto h = std::uint32_t(header_json.size());
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(h >> (8 * i)));
    out.insert(out.end(), header_json.begin(), header_json.end());
    out.resize((std::size_t(h) + 23) & ~std::size_t(15), 0);
    out.insert(out.end(), binary.begin(), binary.end());
    return out;
}

}  // namespace dv::testkit
