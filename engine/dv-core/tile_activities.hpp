#pragma once
// The activity list of a decoded national logic tile: sorted by id in byte order, one entry per id
// (the first in the sequence wins, so a tile's own activity beats a generated one), at most 48.
#include <algorithm>
#include <cstddef>
#include <ranges>
#include <string_view>
#include <vector>

namespace dv::core {

inline constexpr std::size_t kMaxTileActivities = 48;

// `A` is the hub's activity record; only its `id` is read and entries are moved, never copied.
// Entries that do not reach the result are destroyed. The caller builds the list inside a
// CategoryScope of "activities_cameras".
template <class A>
std::vector<A> collect_tile_activities(std::vector<A> list) {
    // std::string_view compares bytes as unsigned char, so upper case sorts before lower case and
    // a prefix before the longer id.
    auto id = [](const A& a) { return std::string_view(a.id); };
    if (list.size() >= 2) {
        std::ranges::stable_sort(list, [&](const A& a, const A& b) { return id(a) < id(b); });
    }
    const auto [first, last] = std::ranges::unique(list, [&](const A& a, const A& b) { return id(a) == id(b); });
    list.erase(first, last);
    if (list.size() > kMaxTileActivities) list.erase(list.begin() + kMaxTileActivities, list.end());
    return list;
}

}  // namespace dv::core
