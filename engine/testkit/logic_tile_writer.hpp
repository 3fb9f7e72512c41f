#pragma once
// Writer of logic tile files ("DVL1") for tests: the engine only reads them.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace dv::testkit {

// "DVL1", the header's length, the header text, then the height file as given.
std::vector<std::uint8_t> write_logic_tile(std::string_view header, std::span<const std::uint8_t> heights);

}  // namespace dv::testkit
