#include "dv-game/defs/cover.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace dv::game::cover {

Result<RawSet> read_cover_set(std::string_view text) { return read_text<RawSet>(text); }

std::optional<KindInfo> cover_kind(std::string_view w) {
    struct Entry {
        std::string_view word;
        CoverClass cls;
        bool open;
    };
    static constexpr std::array<Entry, 17> table = {{
        {"tunnel", CoverClass::Tunnel, true},      {"bridge", CoverClass::Bridge, true},
        {"shed", CoverClass::Shed, false},         {"barn", CoverClass::Shed, false},
        {"silo", CoverClass::Shed, false},         {"hangar", CoverClass::Shed, false},
        {"harbour", CoverClass::Shed, false},      {"warehouse", CoverClass::Shed, false},
        {"industrial", CoverClass::Shed, false},   {"fuel", CoverClass::Canopy, true},
        {"canopy", CoverClass::Canopy, true},      {"carport", CoverClass::Canopy, true},
        {"parking", CoverClass::Parking, true},    {"forest", CoverClass::Forest, true},
        {"row", CoverClass::TreeRow, true},        {"treeRow", CoverClass::TreeRow, true},
        {"hide", CoverClass::Hide, true},
    }};
    for (const auto& e : table) {
        if (e.word == w) return KindInfo{e.cls, e.open};
    }
    return std::nullopt;
}

namespace {

void fit_box(KnownCover& c) {
    c.min_x = c.max_x = c.outline[0];
    c.min_z = c.max_z = c.outline[1];
    for (std::size_t i = 0; i + 1 < c.outline.size(); i += 2) {
        c.min_x = std::min(c.min_x, c.outline[i]);
        c.max_x = std::max(c.max_x, c.outline[i]);
        c.min_z = std::min(c.min_z, c.outline[i + 1]);
        c.max_z = std::max(c.max_z, c.outline[i + 1]);
    }
}

constexpr double kTreeBottom = 12.0;  // trees hide a car whatever the volume's own underside
constexpr double kTreeOpacity = 0.7;

}  // namespace

std::vector<KnownCover> known_covers(const RawSet& set) {
    std::vector<KnownCover> out;
    for (const auto& v : set.volumes) {
        const auto kind = cover_kind(v.k);
        if (!kind || v.p.size() < 6) continue;
        KnownCover c;
        c.outline.assign(v.p.begin(), v.p.begin() + static_cast<std::ptrdiff_t>(v.p.size() / 2 * 2));
        fit_box(c);
        c.cls = kind->cls;
        const bool trees = c.cls == CoverClass::Forest || c.cls == CoverClass::TreeRow;
        c.bottom = trees ? kTreeBottom : v.bottom.value_or(3.5);
        c.opacity = v.o.value_or(trees ? kTreeOpacity : 1.0);
        c.open = kind->open || v.open.value_or(false);
        out.push_back(std::move(c));
    }
    for (const auto& row : set.rows) {
        const double half = row.w ? *row.w * 0.5 + 1.0 : 3.0;
        const std::size_t n = row.p.size() / 2;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double ax = row.p[2 * i], az = row.p[2 * i + 1];
            const double bx = row.p[2 * i + 2], bz = row.p[2 * i + 3];
            const double len = std::max(std::hypot(bx - ax, bz - az), 1e-9);
            const double nx = -(bz - az) / len * half;
            const double nz = (bx - ax) / len * half;
            KnownCover c;
            c.outline = {ax + nx, az + nz, bx + nx, bz + nz, bx - nx, bz - nz, ax - nx, az - nz};
            fit_box(c);
            c.cls = CoverClass::TreeRow;
            c.bottom = kTreeBottom;
            c.opacity = kTreeOpacity;
            c.open = true;
            out.push_back(std::move(c));
        }
    }
    return out;
}

std::optional<ShopKind> shop_kind(std::string_view text) {
    if (text == "supermarket") return ShopKind::Supermarket;
    if (text == "diy") return ShopKind::Diy;
    return std::nullopt;
}

}  // namespace dv::game::cover
