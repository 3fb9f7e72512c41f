#pragma once
// Off-road planning over 6 m cells around the line from a police unit to its target: a weighted A*
// run a bounded number of expansions per call, with the caller's straight-move test cached.
#include "dv-world/dist_heap.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace dv::world {

struct GridNode {
    std::optional<std::uint64_t> parent;
    double x = 0.0, z = 0.0;
    double g = 0.0;
    std::int32_t ix = 0, iz = 0;
    bool closed = false;
};

struct GridPending {};
struct GridFailed {};
using GridFound = std::vector<std::array<double, 2>>;
using GridStep = std::variant<GridPending, GridFailed, GridFound>;

using CanMove = std::function<bool(double, double, double, double)>;

class GridPathSearch {
public:
    GridPathSearch(double start_x, double start_z, double goal_x, double goal_z);
    GridStep step(const CanMove& can_move, std::uint64_t max_expansions);
    bool expand_cell(std::uint64_t node, std::int32_t tx, std::int32_t tz, const CanMove& can_move);
    std::uint64_t expansions() const { return expansions_; }

private:
    std::vector<GridNode> nodes_;
    DistHeap heap_;
    std::map<std::pair<std::int32_t, std::int32_t>, std::uint64_t> cell_nodes_;
    std::map<std::tuple<std::int32_t, std::int32_t, std::int8_t, std::int8_t>, bool> move_cache_;
    double start_x_, start_z_, goal_x_, goal_z_;
    double min_x_, max_x_, min_z_, max_z_;
    std::uint64_t expansions_ = 0;
    bool first_ = true;
};

}  // namespace dv::world
