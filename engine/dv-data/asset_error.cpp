#include "dv-data/asset_error.hpp"

#include <cstdio>

namespace dv::data {

std::string AssetError::display() const {
    switch (kind) {
        case Kind::Gzip: return "gzip: " + text;
        case Kind::Json: return "json: " + text;
        case Kind::Format: return "format: " + text;
        case Kind::Meshopt: return "meshopt: " + text;
    }
    return text;
}

std::string AssetError::debug() const {
    static constexpr const char* names[] = {"Gzip", "Json", "Format", "Meshopt"};
    std::string out = names[static_cast<int>(kind)];
    out += '(';
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += "\")";
    return out;
}

}  // namespace dv::data
