#include "dv-game/defs/meets.hpp"

#include "dv-data/typed_json.hpp"

namespace dv::game {
namespace {

// The meets draw a car count uniformly between the two numbers, which needs lower <= upper.
Result<std::vector<MeetOverride>> read_list(const core::Json& v) {
    auto list = data::read_json_node<std::vector<MeetOverride>>(v);
    if (!list) return list;
    for (auto& o : *list) {
        if (o.cars && (*o.cars)[0] > (*o.cars)[1]) std::swap((*o.cars)[0], (*o.cars)[1]);
    }
    return list;
}

}  // namespace

Result<MeetOverrides> read_meet_overrides(std::string_view text) {
    auto value = data::parse_json_value(text);
    if (!value) return fail(value.error());
    if (!value->is_object()) return fail("meet overrides must be an object");
    MeetOverrides out;
    if (const auto spots = value->find("spots"); spots != value->end()) {
        auto list = read_list(*spots);
        if (!list) return fail(list.error());
        out.all = std::move(*list);
        return out;
    }
    for (const auto& [region, v] : value->items()) {  // the tree keeps its keys in byte order
        auto list = read_list(v);
        if (!list) return fail(list.error());
        out.all.insert(out.all.end(), list->begin(), list->end());
        out.by_region.insert_or_assign(region, std::move(*list));
    }
    return out;
}

MeetOverrides compiled_meet_overrides() {
    auto text = core::embedded_file(embedded_files(), kMeetsDocument);
    if (!text) return {};
    auto r = read_meet_overrides(*text);
    return r ? std::move(*r) : MeetOverrides{};
}

namespace {

const std::vector<MeetOverride>* region_list(const MeetOverrides& o, std::string_view region) {
    const auto it = o.by_region.find(region);
    return it == o.by_region.end() ? nullptr : &it->second;
}

}  // namespace

std::set<std::string, std::less<>> removed_meet_ids(const MeetOverrides& overrides, std::string_view region) {
    std::set<std::string, std::less<>> out;
    if (const auto* list = region_list(overrides, region))
        for (const auto& o : *list)
            if (o.id && o.disabled) out.insert(*o.id);
    return out;
}

std::vector<MeetSpot> override_meet_spots(const MeetOverrides& overrides, std::string_view region) {
    std::vector<MeetSpot> out;
    const auto* list = region_list(overrides, region);
    if (!list) return out;
    for (const auto& o : *list) {
        if (o.disabled || !o.id || !o.x || !o.z) continue;
        MeetSpot s;
        s.id = *o.id;
        s.title_key = o.name.value_or("meet.generic");
        s.x = *o.x;
        s.z = *o.z;
        s.heading = o.heading;
        if (o.lot) s.lot = *o.lot;
        if (o.cars) s.cars = *o.cars;
        s.tags = o.tags;
        out.push_back(std::move(s));
    }
    return out;
}

bool meet_place_removed(const std::set<std::string, std::less<>>& removed, std::string_view place_name) {
    if (removed.contains(place_name)) return true;
    std::string slug(place_name);
    for (char& c : slug) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == ' ') c = '-';
    }
    return removed.contains(slug);
}

}  // namespace dv::game
