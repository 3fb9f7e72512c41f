#include "dv-data/asset_error.hpp"

#include "dv-data/typed_json.hpp"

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
    // The quoted text with the escapes of the reader's found-value texts.
    constexpr std::string_view prefix = "string ";
    return std::string(names[static_cast<int>(kind)]) + '(' + describe_string(text).substr(prefix.size()) + ')';
}

}  // namespace dv::data
