#pragma once
// The engine's JSON output: keys in ascending byte order (nlohmann's default std::map), counts as
// integers, other figures in their shortest exact form, non-finite figures as null.
#include <nlohmann/json.hpp>

#include <string>

namespace dv::core {

using Json = nlohmann::json;

// An f32 figure: widened to f64 before it is written, so 61.3f reads 61.29999923706055.
Json json_f32(float v);
// An f64 figure; not finite gives null.
Json json_f64(double v);
// A figure given to n decimals.
Json json_dp(double v, int decimals);

// Compact text of a value tree by the output rules.
std::string json_text(const Json& value);
void append_json_text(std::string& out, const Json& value);
// One figure as the writer writes it: shortest text that reads back to the same f64, a whole
// number keeps ".0", not finite gives "null".
void append_json_number(std::string& out, double v);
void append_json_string(std::string& out, std::string_view s);

}  // namespace dv::core
