#include "dv-game/national/tile_requests.hpp"

#include "dv-core/num.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-data/map.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace dv::game {

namespace {

constexpr double kTile = 1000.0;

double centre(std::int32_t t) { return (static_cast<double>(t) + 0.5) * kTile; }

// IEEE total order of f64, as the sort of candidates compares distances.
std::int64_t total_order_key(double d) {
    auto bits = std::bit_cast<std::int64_t>(d);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

struct Candidate {
    double distance;
    TileXZ tile;
};

void sort_candidates(std::vector<Candidate>& c) {
    std::stable_sort(c.begin(), c.end(), [](const Candidate& a, const Candidate& b) {
        const auto ka = total_order_key(a.distance), kb = total_order_key(b.distance);
        if (ka != kb) return ka < kb;
        return a.tile < b.tile;
    });
}

bool open_tile(const TileRequestBook& b, const TileXZ& t) {
    return !b.loaded.contains(t) && !b.requested.contains(t) && !b.missing.contains(t);
}

// floor(v / 1000) and ceil(v / 1000) - 1 as a saturated 32-bit range; none for NaN.
std::optional<std::pair<std::int64_t, std::int64_t>> cell_range(double lo, double hi) {
    if (std::isnan(lo) || std::isnan(hi)) return std::nullopt;
    const auto a = static_cast<std::int64_t>(saturating_cast<std::int32_t>(std::floor(lo / kTile)));
    const auto b = static_cast<std::int64_t>(saturating_cast<std::int32_t>(std::ceil(hi / kTile))) - 1;
    return std::pair{a, b};
}

}  // namespace

std::vector<std::string> next_requests(TileRequestBook& book, double x, double z, std::uint64_t n) {
    const std::uint64_t r = book.requested.size(), ld = book.loaded.size();
    std::uint64_t room, wanted;
    if (book.pending_list) {
        room = 2 * book.request_limit > r ? 2 * book.request_limit - r : 0;
        wanted = n < 3 ? 2 : n;
    } else {
        room = book.request_limit > r ? book.request_limit - r : 0;
        wanted = n;
    }
    const std::uint64_t budget = std::min(room, wanted);
    std::vector<std::string> out;
    if (budget == 0) return out;
    auto take = [&](const TileXZ& t) {
        book.requested.insert(t);
        out.push_back(data::format_tile_key(t.first, t.second));
    };
    const bool filling = r + ld < book.fill_threshold;

    // Pass 1: the listed tiles, nearest square first.
    const std::vector<TileXZ>& list = book.pending_list ? *book.pending_list : book.window_list;
    const bool directed = !book.pending_list && !filling && book.travel_direction.has_value();
    std::vector<Candidate> first;
    for (const TileXZ& t : list) {
        if (!book.tile_index.contains(t) || !open_tile(book, t)) continue;
        const double cx = centre(t.first) - x, cz = centre(t.second) - z;
        if (directed && cx * book.travel_direction->first + cz * book.travel_direction->second < -500.0) continue;
        double d = std::max(std::fabs(cx), std::fabs(cz)) - 500.0;
        if (std::isnan(d)) d = 0.0;
        first.push_back({std::max(0.0, d), t});
    }
    sort_candidates(first);
    for (const auto& c : first) {
        if (out.size() >= budget) break;
        if (open_tile(book, c.tile)) take(c.tile);
    }

    // Pass 2: the square around the focus, after the area being built.
    if (out.size() < budget) {
        const double radius = book.view_radius + (filling ? book.margin : 0.0);
        std::vector<Candidate> second;
        auto visit = [&](double x0, double z0, double x1, double z1) {
            const auto xs = cell_range(x0, x1), zs = cell_range(z0, z1);
            if (!xs || !zs) return;
            for (std::int64_t tx = xs->first; tx <= xs->second; ++tx)
                for (std::int64_t tz = zs->first; tz <= zs->second; ++tz) {
                    const TileXZ t{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(tz)};
                    if (!book.tile_index.contains(t) || !open_tile(book, t)) continue;
                    second.push_back({std::max(std::fabs(centre(t.first) - x), std::fabs(centre(t.second) - z)), t});
                }
        };
        if (book.slice_box) visit((*book.slice_box)[0], (*book.slice_box)[1], (*book.slice_box)[2], (*book.slice_box)[3]);
        visit(x - radius, z - radius, x + radius, z + radius);
        sort_candidates(second);
        second.erase(std::unique(second.begin(), second.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.tile == b.tile; }),
                     second.end());
        for (const auto& c : second) {
            if (out.size() >= budget) break;
            if (open_tile(book, c.tile)) take(c.tile);
        }
    }

    // Pass 3: the route ahead, in its own order.
    if (out.size() < budget && book.route && book.route->ready) {
        for (const TileXZ& t : book.route->tiles) {
            if (out.size() >= budget) break;
            if (book.route->excluded.contains(t) || !open_tile(book, t)) continue;
            take(t);
        }
    }
    return out;
}

void mark_missing(TileRequestBook& book, std::string_view key) {
    const auto t = data::parse_tile_key(key);
    if (!t) return;
    book.requested.erase(*t);
    book.missing.insert(*t);
}

std::optional<std::string> logic_tile_path(const TileRequestBook& book, std::string_view key) {
    const auto t = data::parse_tile_key(key);
    if (!t) return std::nullopt;
    const auto it = book.tile_index.find(*t);
    if (it == book.tile_index.end() || it->second >= book.province_names.size()) return std::nullopt;
    return "logic/" + book.province_names[it->second] + "/" + std::string(key) + ".dvl.gz";
}

std::optional<std::pair<std::string, std::string>> logic_tile_request(const TileRequestBook& book, std::string_view key) {
    auto path = logic_tile_path(book, key);
    if (!path) return std::nullopt;
    return std::pair{std::string(key), std::move(*path)};
}

}  // namespace dv::game
