#pragma once
// The parts catalogue "parts.json": part slots, parts, the tuning shop's tier limits, wrench timing
// and the businesses that hand parts out.
#include "dv-game/defs/read.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game::parts {

struct ShopRules {
    std::uint8_t careerMaxTier = 0;
    std::uint8_t freeMaxTier = 0;
    double dealFactor = 0.0;
};

struct WrenchRules {
    std::map<std::string, std::uint64_t> minutes;  // "remove", "fit", "tighten", "test"
    double homeFactor = 0.0;
    double tierFactor = 0.0;
    double testMeters = 0.0;
};

struct PartDef {
    std::string id;
    std::string slot;
    std::uint8_t tier = 0;
    OptText variant;
    std::uint64_t price = 0;
};

struct How {
    std::string type;  // "shifts", "run", "sprint"; anything else: a plain offer
    std::string job;
    std::uint32_t count = 0;
    std::uint32_t legs = 0;
    std::array<double, 2> range{0.0, 0.0};
    double pace = 0.0;
    double slack = 0.0;
};

struct Requires {
    OptText rival;
};

struct Offer {
    std::string part;
    How how;
    std::uint64_t price = 0;
    std::optional<Requires> requires_;
    bool repeat = false;
};

struct BizDef {
    std::string id;
    std::string region;
    std::string kind;
    bool workshop = false;
    Point at{};  // latitude, longitude
    std::string place;
    std::vector<Offer> offers;
};

struct Catalog {
    std::vector<std::string> slots;
    ShopRules shop{1, 3, 0.6};
    WrenchRules wrench{{}, 1.6, 0.25, 350.0};
    std::vector<PartDef> parts;
    std::vector<BizDef> businesses;
};

// The read, then the offer check: every offer must name a part of the catalogue.
Result<Catalog> parse_parts_catalogue(std::string_view text);

// The first part with exactly this id.
const PartDef* find_part(const Catalog& catalog, std::string_view id);

// Minutes of one wrench step for a part of tier `tier`: round(m × (tier × tierFactor + 1) × h),
// m the step's minutes or 15, h homeFactor at home and 1 in a workshop; halves away from zero,
// negative or NaN gives 0.
std::uint64_t wrench_minutes(const WrenchRules& rules, std::string_view step, std::uint8_t tier, bool at_home);

// A run's effective leg count, leg range and pace.
std::uint32_t how_legs(const How& how);
std::array<double, 2> how_range(const How& how);
double how_pace(const How& how);

}  // namespace dv::game::parts

namespace dv::data {

template <>
struct RecordDecl<game::parts::ShopRules> {
    using R = game::parts::ShopRules;
    static constexpr std::string_view name = "ShopRules";
    static constexpr auto fields = std::tuple{field("careerMaxTier", &R::careerMaxTier),
                                              field("freeMaxTier", &R::freeMaxTier), field("dealFactor", &R::dealFactor)};
};

template <>
struct RecordDecl<game::parts::WrenchRules> {
    using R = game::parts::WrenchRules;
    static constexpr std::string_view name = "WrenchRules";
    static constexpr auto fields = std::tuple{field("minutes", &R::minutes), field("homeFactor", &R::homeFactor),
                                              field("tierFactor", &R::tierFactor), field("testMeters", &R::testMeters)};
};

template <>
struct RecordDecl<game::parts::PartDef> {
    using R = game::parts::PartDef;
    static constexpr std::string_view name = "PartDef";
    static constexpr auto fields =
        std::tuple{field("id", &R::id, Required), field("slot", &R::slot, Required), field("tier", &R::tier, Required),
                   field("variant", &R::variant), field("price", &R::price, Required)};
};

template <>
struct RecordDecl<game::parts::How> {
    using R = game::parts::How;
    static constexpr std::string_view name = "How";
    static constexpr auto fields =
        std::tuple{field("type", &R::type),   field("job", &R::job),     field("count", &R::count),
                   field("legs", &R::legs),   field("range", &R::range), field("pace", &R::pace),
                   field("slack", &R::slack)};
};

template <>
struct RecordDecl<game::parts::Requires> {
    static constexpr std::string_view name = "Requires";
    static constexpr auto fields = std::tuple{field("rival", &game::parts::Requires::rival)};
};

template <>
struct RecordDecl<game::parts::Offer> {
    using R = game::parts::Offer;
    static constexpr std::string_view name = "Offer";
    static constexpr auto fields =
        std::tuple{field("part", &R::part, Required), field("how", &R::how), field("price", &R::price),
                   field("requires", &R::requires_), field("repeat", &R::repeat)};
};

template <>
struct RecordDecl<game::parts::BizDef> {
    using R = game::parts::BizDef;
    static constexpr std::string_view name = "BizDef";
    static constexpr auto fields =
        std::tuple{field("id", &R::id, Required), field("region", &R::region, Required), field("kind", &R::kind),
                   field("workshop", &R::workshop), field("at", &R::at, Required), field("place", &R::place),
                   field("offers", &R::offers, Required)};
};

template <>
struct RecordDecl<game::parts::Catalog> {
    using R = game::parts::Catalog;
    static constexpr std::string_view name = "Catalog";
    static constexpr auto fields =
        std::tuple{field("slots", &R::slots), field<game::FreshKind<game::parts::ShopRules>>("shop", &R::shop),
                   field<game::FreshKind<game::parts::WrenchRules>>("wrench", &R::wrench),
                   field("parts", &R::parts, Required), field("businesses", &R::businesses, Required)};
};

}  // namespace dv::data
