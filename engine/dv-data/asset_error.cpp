#include "dv-data/asset_error.hpp"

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

}  // namespace dv::data
