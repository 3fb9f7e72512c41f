#pragma once
// Which national logic tiles to ask for next, around the focus and along the route ahead, within
// the budget of requests the streamer keeps open; and the content path of a tile.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::game {

using TileXZ = std::pair<std::int32_t, std::int32_t>;

// The part of the national streamer these requests read and write.
struct TileRequestBook {
    std::map<TileXZ, std::uint8_t> tile_index;  // tiles with data -> province index
    std::vector<std::string> province_names;    // by province index
    std::set<TileXZ> loaded, requested, missing;
    std::uint64_t request_limit = 0;   // most tiles requested at one time
    std::uint64_t fill_threshold = 0;  // requested + loaded from which only tiles ahead count
    double view_radius = 0.0;          // metres
    double margin = 0.0;               // metres, while the window is not yet filled
    std::optional<std::pair<double, double>> travel_direction;
    // A window load that waits for exactly these tiles.
    std::optional<std::vector<TileXZ>> pending_list;
    std::vector<TileXZ> window_list;
    std::optional<std::array<double, 4>> slice_box;  // min x, min z, max x, max z, metres
    struct RouteAhead {
        bool ready = false;
        std::vector<TileXZ> tiles;
        std::set<TileXZ> excluded;
    };
    std::optional<RouteAhead> route;
};

// Up to n tile keys to request now, nearest first; every returned tile is marked requested.
std::vector<std::string> next_requests(TileRequestBook& book, double x, double z, std::uint64_t n);
// A requested tile answered without data: out of the requested set, into the missing set.
void mark_missing(TileRequestBook& book, std::string_view key);
// "logic/" + province name + "/" + key + ".dvl.gz", for a key of the tile index.
std::optional<std::string> logic_tile_path(const TileRequestBook& book, std::string_view key);
std::optional<std::pair<std::string, std::string>> logic_tile_request(const TileRequestBook& book, std::string_view key);

}  // namespace dv::game
