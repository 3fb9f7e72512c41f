#pragma once
// Byte layout of dvb files for tests: magic, header length, header JSON, padding to the binary
// section, then the buffers. What the header says is up to the test.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv::testkit {

// The binary section under construction: each buffer is appended at the next multiple of
// `align` and its offset ("o") returned.
struct DvbBinary {
    std::vector<std::uint8_t> bytes;

    std::uint64_t add(const std::vector<std::uint8_t>& data, std::size_t align = 4);
};

// magic ("DVB1" or "DVB2") + u32 H + header + zero padding to (H + 23) & ~15 + binary section.
std::vector<std::uint8_t> dvb_file(std::string_view magic, std::string_view header_json,
                                   const std::vector<std::uint8_t>& binary);

}  // namespace dv::testkit
