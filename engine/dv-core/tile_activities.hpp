#pragma once
// The activity list of a decoded national logic tile: sorted by id in byte order, one entry per id
// (the first in the sequence wins, so a tile's own activity beats a generated one), at most 48.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::core {

inline constexpr std::size_t kMaxTileActivities = 48;

// `A` is the hub's activity record; only its `id` is read and entries are moved, never copied.
// Entries that do not reach the result are destroyed. The caller builds the list inside a
// CategoryScope of "activities_cameras".
template <class A>
std::vector<A> collect_tile_activities(std::vector<A> list) {
    // std::string_view compares bytes as unsigned char, so upper case sorts before lower case and
    // a prefix before the longer id. Ties keep sequence order, so the first entry of an id stays.
    auto id = [&](std::size_t i) { return std::string_view(list[i].id); };
    std::vector<std::size_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto ia = id(a), ib = id(b);
        return ia < ib || (ia == ib && a < b);
    });
    std::vector<A> out;
    out.reserve(std::min(list.size(), kMaxTileActivities));
    for (std::size_t k = 0; k < order.size() && out.size() < kMaxTileActivities; ++k) {
        if (!out.empty() && id(order[k]) == std::string_view(out.back().id)) continue;
        out.push_back(std::move(list[order[k]]));
    }
    return out;
}

}  // namespace dv::core
