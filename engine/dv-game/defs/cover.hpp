#pragma once
// The cover volume set "cover.json" (where a car can hide from the police helicopter) and the shop
// kinds from which the street furnishing builds shopfronts.
#include "dv-game/defs/read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game::cover {

struct RawVolume {
    std::string k;           // kind word
    std::vector<double> p;   // outline, x, z pairs
    std::optional<double> bottom;
    std::optional<double> o;  // opacity
    OptText name;
    std::optional<bool> open;
};

struct RawRow {
    std::vector<double> p;  // line, x, z pairs
    std::optional<double> w;
};

struct RawSet {
    std::vector<RawVolume> volumes;
    std::vector<RawRow> rows;
};

Result<RawSet> read_cover_set(std::string_view text);

// The cover classes in their order; no kind word gives Roofed.
enum class CoverClass : std::uint8_t { Tunnel, Bridge, Shed, Canopy, Parking, Roofed, Forest, TreeRow, Hide };

// The class of a kind word and whether it is open by kind; none for a word not in the table.
struct KindInfo {
    CoverClass cls;
    bool open;
};
std::optional<KindInfo> cover_kind(std::string_view word);

struct KnownCover {
    std::vector<double> outline;  // x, z pairs
    double min_x = 0.0, min_z = 0.0, max_x = 0.0, max_z = 0.0;
    CoverClass cls = CoverClass::Shed;
    double bottom = 3.5;
    double opacity = 1.0;
    bool open = false;
};

// The known covers of a set: volumes of a known kind with at least three points, then one
// rectangle per segment of every tree row.
std::vector<KnownCover> known_covers(const RawSet& set);

enum class ShopKind : std::uint8_t { Supermarket, Diy };
// Exact and case-sensitive: "supermarket", "diy".
std::optional<ShopKind> shop_kind(std::string_view text);

}  // namespace dv::game::cover

namespace dv::data {

template <>
struct RecordDecl<game::cover::RawVolume> {
    using R = game::cover::RawVolume;
    static constexpr std::string_view name = "RawVolume";
    static constexpr auto fields =
        std::tuple{field("k", &R::k, Required), field("p", &R::p, Required), field("bottom", &R::bottom),
                   field("o", &R::o),           field("name", &R::name),    field("open", &R::open)};
};

template <>
struct RecordDecl<game::cover::RawRow> {
    using R = game::cover::RawRow;
    static constexpr std::string_view name = "RawRow";
    static constexpr auto fields = std::tuple{field("p", &R::p, Required), field("w", &R::w)};
};

template <>
struct RecordDecl<game::cover::RawSet> {
    using R = game::cover::RawSet;
    static constexpr std::string_view name = "RawSet";
    static constexpr auto fields = std::tuple{field("volumes", &R::volumes), field("rows", &R::rows)};
};

}  // namespace dv::data
