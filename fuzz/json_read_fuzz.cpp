// Inbound messages are untrusted text: parsing, lenient member reads and writing back must never
// crash or recurse without bound.
#include "dv-core/json_read.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto msg = dv::core::parse_json(text);
    // Both entries refuse the same texts under the one nesting limit.
    if (dv::core::parse_json_text(text).has_value() != msg.has_value()) __builtin_trap();
    if (!msg) return 0;
    (void)dv::core::read_text(*msg, "type");
    (void)dv::core::read_f32(*msg, "v", 0.0f);
    (void)dv::core::read_u32(*msg, "maxFps", 60);
    (void)dv::core::read_true_only(*msg, "on");
    (void)dv::core::read_false_only(*msg, "on");
    (void)dv::core::read_json_text(*msg, "ids");
    const std::string written = dv::core::json_text(*msg);
    // What the writer writes must parse again.
    if (!dv::core::parse_json(written)) __builtin_trap();
    return 0;
}
