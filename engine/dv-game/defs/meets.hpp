#pragma once
// Meet overrides: hand corrections of the car-meet spots that the world-life meets find, compiled
// in ("meets.json") and replaceable at run time by a "meets" data item.
#include "dv-game/defs/read.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game {

inline constexpr std::string_view kMeetsDocument = "meets.json";

struct MeetOverride {
    OptText id;
    OptText name;  // text key of the spot's title
    std::optional<double> x;
    std::optional<double> z;
    std::optional<double> heading;  // radians
    bool disabled = false;
    std::optional<std::array<double, 2>> lot;          // side lengths, metres
    std::optional<std::array<std::uint32_t, 2>> cars;  // lower, upper (an inverted pair is swapped)
    std::vector<std::string> tags;
};

struct MeetOverrides {
    std::vector<MeetOverride> all;  // regions in byte order of their ids, each in list order
    std::map<std::string, std::vector<MeetOverride>, std::less<>> by_region;
};

// The text is parsed as a JSON value first (a repeated key keeps its later value), then read:
// {"spots": [...]} is one flat list, any other object maps region ids to lists.
Result<MeetOverrides> read_meet_overrides(std::string_view text);
// The compiled-in overrides; a document that does not read gives none.
MeetOverrides compiled_meet_overrides();

// A spot that an override adds.
struct MeetSpot {
    std::string id;
    std::string title_key;  // "meet.generic" without a name
    double x = 0.0;
    double z = 0.0;
    std::optional<double> heading;  // none: the meets choose one
    std::array<double, 2> lot{60.0, 40.0};
    std::array<std::uint32_t, 2> cars{18, 34};
    std::vector<std::string> tags;
};

// The ids that a region's disabled overrides remove, and the spots its other overrides add.
std::set<std::string, std::less<>> removed_meet_ids(const MeetOverrides& overrides, std::string_view region);
std::vector<MeetSpot> override_meet_spots(const MeetOverrides& overrides, std::string_view region);
// Whether a map place of this name is removed: its name as is, or lowercased with every blank a
// hyphen, is in the removed set.
bool meet_place_removed(const std::set<std::string, std::less<>>& removed, std::string_view place_name);

}  // namespace dv::game

namespace dv::data {

template <>
struct RecordDecl<game::MeetOverride> {
    using R = game::MeetOverride;
    static constexpr std::string_view name = "MeetOverride";
    static constexpr auto fields =
        std::tuple{field("id", &R::id),           field("name", &R::name), field("x", &R::x),
                   field("z", &R::z),             field("heading", &R::heading), field("disabled", &R::disabled),
                   field("lot", &R::lot),         field("cars", &R::cars), field("tags", &R::tags)};
};

}  // namespace dv::data
