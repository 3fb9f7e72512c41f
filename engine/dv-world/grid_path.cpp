#include "dv-world/grid_path.hpp"

#include <algorithm>
#include <cmath>

namespace dv::world {

GridPathSearch::GridPathSearch(double start_x, double start_z, double goal_x, double goal_z)
    : start_x_(start_x), start_z_(start_z), goal_x_(goal_x), goal_z_(goal_z),
      min_x_(std::min(start_x, goal_x) - 42.0), max_x_(std::max(start_x, goal_x) + 42.0),
      min_z_(std::min(start_z, goal_z) - 42.0), max_z_(std::max(start_z, goal_z) + 42.0) {
    nodes_.push_back({std::nullopt, start_x, start_z, 0.0, 0, 0, false});
    heap_.push(0, std::hypot(goal_x - start_x, goal_z - start_z));
    cell_nodes_[{0, 0}] = 0;
}

bool GridPathSearch::expand_cell(std::uint64_t k, std::int32_t tx, std::int32_t tz, const CanMove& can_move) {
    const GridNode& n = nodes_[k];
    const auto dx = static_cast<std::int8_t>(tx - n.ix), dz = static_cast<std::int8_t>(tz - n.iz);
    const bool forward = dx > 0 || (dx == 0 && dz > 0);
    const auto key = forward ? std::tuple{n.ix, n.iz, dx, dz}
                             : std::tuple{tx, tz, static_cast<std::int8_t>(-dx), static_cast<std::int8_t>(-dz)};
    if (auto it = move_cache_.find(key); it != move_cache_.end()) return it->second;
    const bool ok = can_move(n.x, n.z, start_x_ + 6.0 * tx, start_z_ + 6.0 * tz);
    move_cache_.emplace(key, ok);
    return ok;
}

GridStep GridPathSearch::step(const CanMove& can_move, std::uint64_t max_expansions) {
    if (first_) {
        first_ = false;
        if (can_move(start_x_, start_z_, goal_x_, goal_z_)) return GridFound{{start_x_, start_z_}, {goal_x_, goal_z_}};
    }
    if (max_expansions == 0) return GridPending{};
    std::uint64_t count = 0;
    std::optional<std::uint64_t> found;
    for (;;) {
        const auto k = heap_.pop();
        if (!k) return GridFailed{};
        if (nodes_[*k].closed) continue;
        if (expansions_ > 1599) return GridFailed{};
        ++expansions_;
        nodes_[*k].closed = true;
        const GridNode cur = nodes_[*k];
        if (std::hypot(cur.x - goal_x_, cur.z - goal_z_) < 12.0 && can_move(cur.x, cur.z, goal_x_, goal_z_)) {
            found = *k;
            break;
        }
        for (int dx = -1; dx <= 1; ++dx)
            for (int dz = -1; dz <= 1; ++dz) {
                if (dx == 0 && dz == 0) continue;
                const std::int32_t tx = cur.ix + dx, tz = cur.iz + dz;
                const double cx = start_x_ + 6.0 * tx, cz = start_z_ + 6.0 * tz;
                if (!(min_x_ <= cx && cx <= max_x_ && min_z_ <= cz && cz <= max_z_)) continue;
                const double g = cur.g + 6.0 * std::sqrt(static_cast<double>(dx * dx + dz * dz));
                const double key = g + 1.08 * std::hypot(cx - goal_x_, cz - goal_z_);
                if (auto it = cell_nodes_.find({tx, tz}); it != cell_nodes_.end()) {
                    GridNode& m = nodes_[it->second];
                    if (m.closed || g >= m.g) continue;
                    if (!expand_cell(*k, tx, tz, can_move)) continue;
                    nodes_[it->second].g = g;
                    nodes_[it->second].parent = *k;
                    heap_.push(it->second, key);
                } else {
                    if (!expand_cell(*k, tx, tz, can_move)) continue;
                    nodes_.push_back({*k, cx, cz, g, tx, tz, false});
                    cell_nodes_[{tx, tz}] = nodes_.size() - 1;
                    heap_.push(nodes_.size() - 1, key);
                }
            }
        if (++count >= max_expansions) return GridPending{};
    }
    GridFound raw{{goal_x_, goal_z_}};
    for (std::optional<std::uint64_t> k = found; k; k = nodes_[*k].parent) raw.push_back({nodes_[*k].x, nodes_[*k].z});
    std::reverse(raw.begin(), raw.end());
    GridFound smooth{raw.front()};
    for (std::size_t i = 0; i + 1 < raw.size();) {
        std::size_t j = i + 1;
        for (std::size_t cand = raw.size() - 1; cand >= i + 2; --cand)
            if (can_move(raw[i][0], raw[i][1], raw[cand][0], raw[cand][1])) {
                j = cand;
                break;
            }
        smooth.push_back(raw[j]);
        i = j;
    }
    return smooth;
}

}  // namespace dv::world
