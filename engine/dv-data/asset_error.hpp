#pragma once
// The failure of reading one content file. Every content loader returns it, so a load failure
// reads the same wherever it is reported: "gzip: ...", "json: ...", "format: ...", "meshopt: ...".
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace dv::data {

struct AssetError {
    enum class Kind : std::uint8_t { Gzip, Json, Format, Meshopt };

    Kind kind = Kind::Format;
    std::string text;

    static AssetError gzip(std::string t) { return {Kind::Gzip, std::move(t)}; }
    static AssetError json(std::string t) { return {Kind::Json, std::move(t)}; }
    static AssetError format(std::string t) { return {Kind::Format, std::move(t)}; }
    static AssetError meshopt(std::string t) { return {Kind::Meshopt, std::move(t)}; }

    // The text form loaders put into their own reports.
    std::string display() const;
    // The kind's name and the carried text quoted, as in Format("logic tile: truncated").
    std::string debug() const;

    bool operator==(const AssetError&) const = default;
};

template <class T>
using AssetResult = std::expected<T, AssetError>;

inline std::unexpected<AssetError> asset_fail(AssetError e) {
    return std::unexpected<AssetError>(std::move(e));
}

}  // namespace dv::data
