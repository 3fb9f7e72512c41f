#include "dv-game/defs/parts.hpp"

#include "dv-core/num.hpp"

#include <cmath>

namespace dv::game::parts {

Result<Catalog> parse_parts_catalogue(std::string_view text) {
    auto cat = read_text<Catalog>(text);
    if (!cat) return cat;
    for (const auto& biz : cat->businesses) {
        for (const auto& offer : biz.offers) {
            if (!find_part(*cat, offer.part))
                return fail("business " + biz.id + " offers unknown part " + offer.part);
        }
    }
    return cat;
}

const PartDef* find_part(const Catalog& catalog, std::string_view id) {
    for (const auto& p : catalog.parts) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

std::uint64_t wrench_minutes(const WrenchRules& rules, std::string_view step, std::uint8_t tier, bool at_home) {
    const auto it = rules.minutes.find(std::string(step));
    const double m = it == rules.minutes.end() ? 15.0 : static_cast<double>(it->second);
    const double h = at_home ? rules.homeFactor : 1.0;
    const double v = std::round(m * (static_cast<double>(tier) * rules.tierFactor + 1.0) * h);
    return v > 0.0 ? dv::saturating_cast<std::uint64_t>(v) : 0;
}

std::uint32_t how_legs(const How& how) { return how.legs == 0 ? 1 : how.legs; }

std::array<double, 2> how_range(const How& how) {
    return how.range[1] > 0.0 ? how.range : std::array<double, 2>{700.0, 1400.0};
}

double how_pace(const How& how) { return how.pace > 0.0 ? how.pace : 9.0; }

}  // namespace dv::game::parts
