#include "dv-core/json_write.hpp"

#include "dv-core/num.hpp"

#include <charconv>
#include <cmath>

namespace dv::core {

Json json_f32(float v) { return json_f64(static_cast<double>(v)); }

Json json_f64(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

Json json_dp(double v, int decimals) { return json_f64(round_dp(v, decimals)); }

void append_json_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    std::string_view text(buf, static_cast<size_t>(end - buf));
    const size_t e = text.find('e');
    if (e == std::string_view::npos) {
        out += text;
        if (text.find('.') == std::string_view::npos) out += ".0";
        return;
    }
    // Shortest exponent: no '+' and no leading zeros ("1e21", "1.5e-7").
    out += text.substr(0, e + 1);
    size_t i = e + 1;
    if (text[i] == '+') ++i;
    else if (text[i] == '-') out += text[i++];
    while (i + 1 < text.size() && text[i] == '0') ++i;
    out += text.substr(i);
}

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void append_json_text(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded: out += "null"; break;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
        case Json::value_t::number_float: append_json_number(out, value.get<double>()); break;
        case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ',';
                first = false;
                append_json_text(out, item);
            }
            out += ']';
            break;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, key);
                out += ':';
                append_json_text(out, item);
            }
            out += '}';
            break;
        }
        case Json::value_t::binary: out += "null"; break;
    }
}

std::string json_text(const Json& value) {
    std::string out;
    append_json_text(out, value);
    return out;
}

}  // namespace dv::core
