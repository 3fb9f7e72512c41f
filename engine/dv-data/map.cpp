#include "dv-data/map.hpp"

#include "dv-core/env.hpp"

#include <atomic>

namespace dv::data {

namespace {

std::optional<std::int32_t> parse_tile_coord(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > 2147483648) return std::nullopt;  // leading zeros keep it small; anything else is out
    }
    if (negative) v = -v;
    if (v > 2147483647) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

bool is_one_of(std::string_view c, std::initializer_list<std::string_view> names) {
    for (auto n : names)
        if (c == n) return true;
    return false;
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> parse_tile_key(std::string_view key) {
    const auto us = key.find('_');
    if (us == std::string_view::npos) return std::nullopt;
    const auto x = parse_tile_coord(key.substr(0, us));
    const auto z = parse_tile_coord(key.substr(us + 1));
    if (!x || !z) return std::nullopt;
    return std::pair{*x, *z};
}

std::uint8_t road_class_for_lamps(std::string_view c, float speed) {
    if (is_one_of(c, {"motorway", "motorway_link", "trunk", "trunk_link"})) return 3;
    if (is_one_of(c, {"primary", "primary_link", "secondary", "secondary_link"}))
        return speed > 0.0f && speed <= 50.0f ? 2 : 3;
    if (is_one_of(c, {"tertiary", "tertiary_link"})) return speed > 50.0f ? 3 : 2;
    if (is_one_of(c, {"road", "unclassified"})) return speed >= 60.0f ? 2 : 1;
    return 1;
}

std::uint8_t road_lamp_class(std::string_view c, float speed, bool lit) {
    if (is_one_of(c, {"motorway", "motorway_link", "trunk", "trunk_link"})) return 3;
    if (is_one_of(c, {"path", "track", "steps", "busway", "footway", "service", "cycleway", "bridleway", "pedestrian"}))
        return 4;
    if (lit) return 1;
    if (is_one_of(c, {"residential", "living_street"})) return 0;
    if (speed > 0.0f && speed <= 50.0f) return 0;
    if (is_one_of(c, {"road", "primary", "primary_link", "secondary", "secondary_link", "tertiary", "tertiary_link",
                      "unclassified"}))
        return 2;
    return 4;
}

std::string leading_number_text(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == ',' || text[n] == '.'))
        ++n;
    return std::string(text.substr(0, n));
}

bool garden_kit_value_on(std::optional<std::string_view> value) {
    return value && (*value == "1" || *value == "on" || *value == "true");
}

bool garden_kit_enabled() {
    // 0 not read yet, 1 on, 2 off. Two first callers may both read the environment; they store
    // the same answer.
    static std::atomic<std::uint8_t> cached{0};
    std::uint8_t state = cached.load(std::memory_order_acquire);
    if (state == 0) {
        const auto value = core::env_switch("DV_GARDEN_KIT");
        state = garden_kit_value_on(value ? std::optional<std::string_view>(*value) : std::nullopt) ? 1 : 2;
        cached.store(state, std::memory_order_release);
    }
    return state == 1;
}

RegionProfile default_region_profile() { return RegionProfile{}; }

RegionProfile profile_or_default(const std::optional<Region>& region) {
    if (region && region->profile) return *region->profile;
    return default_region_profile();
}

double urban_speed_limit(const std::optional<Region>& region) {
    if (region && region->speedRules && region->speedRules->urban) return *region->speedRules->urban;
    return profile_or_default(region).speedLimits.urban;
}

std::string region_country_code(const std::optional<Region>& region) {
    if (region && region->country) return *region->country;
    return profile_or_default(region).country;
}

Result<Region> read_region_text(std::string_view text) { return read_json_text<Region>(text); }

std::optional<Point2> node_position(const MapData& map, std::uint64_t index) {
    // 2i + 1 fits in 64 bits for every u32 index; larger ones cannot name a node.
    if (index > map.nodes.size() / 2 || 2 * index + 1 >= map.nodes.size()) return std::nullopt;
    return Point2{map.nodes[2 * index], map.nodes[2 * index + 1]};
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> building_segment_range(const Building& b) {
    if (!b.seg0 || !b.segN || *b.segN == 0) return std::nullopt;
    const std::uint64_t first = *b.seg0;
    return std::pair{first, first + *b.segN};
}

Result<dvb::File> read_dvb_file_entry(std::string_view text) { return read_json_text<dvb::File>(text); }

Result<std::vector<Fact>> read_fact_list(std::string_view text) { return read_json_text<std::vector<Fact>>(text); }

}  // namespace dv::data
