#pragma once
// Lenient reading of inbound messages: a member of the wrong JSON type counts as absent and takes
// its default. Every message handler reads its members through these.
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::core {

// Deepest nesting of arrays and objects in any JSON text the engine reads (the outermost array
// or object is level 1): messages, documents and content records alike. Deeper text is refused
// so that nothing downstream recurses without bound.
inline constexpr int kJsonDepthLimit = 128;

// Parses one JSON value; none when the text is not JSON or nests deeper than the limit.
std::optional<Json> parse_json(std::string_view text, int depth_limit = kJsonDepthLimit);

// The same with the reason of a refusal: the parser's message, or "recursion limit exceeded".
Result<Json> parse_json_text(std::string_view text, int depth_limit = kJsonDepthLimit);

// The member `key` of an object, or null when `obj` is not an object or has no such member.
const Json* member(const Json& obj, std::string_view key);

// Any JSON number (integer or fraction) as f64.
std::optional<double> read_number(const Json& obj, std::string_view key);
double read_f64(const Json& obj, std::string_view key, double fallback);
// The f64 rounded to the nearest f32.
float read_f32(const Json& obj, std::string_view key, float fallback);
// The f64 clamped to 0..4294967295 and truncated toward zero.
std::uint32_t read_u32(const Json& obj, std::string_view key, std::uint32_t fallback);

std::optional<std::string> read_text(const Json& obj, std::string_view key);
std::string read_text_or(const Json& obj, std::string_view key, std::string_view fallback);

// True only for the literal true.
bool read_true_only(const Json& obj, std::string_view key);
// False only for the literal false; absent, null, numbers and strings give true.
bool read_false_only(const Json& obj, std::string_view key);

// The member, whatever its type, as compact JSON text; "null" when absent.
std::string read_json_text(const Json& obj, std::string_view key);

}  // namespace dv::core
