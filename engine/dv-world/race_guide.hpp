#pragma once
// The road-graph side of the street race's guidance: where a junction's guide line needs a fence
// beside it because no wall closes that side, and which graph edges the guide items and gates close.
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace dv::world {

struct World;

// A point of a race course: position, unit tangent and the course's width there.
struct CourseSample {
    double x = 0.0, z = 0.0, y = 0.0;
    double tx = 0.0, tz = 0.0;
    double width = 0.0;
};

// What the guidance reads of a race course.
struct GuideCourse {
    std::vector<std::uint32_t> nodes;  // graph nodes in driving order
    std::vector<double> distances;     // course distance per node; a node without one counts as 0
    double length = 0.0;
    std::function<CourseSample(double)> sample_at;  // clamps the distance to the course

    double distance_of(std::size_t i) const { return i < distances.size() ? distances[i] : 0.0; }
};

// A guide line across the road.
struct GuideLine {
    double x = 0.0, z = 0.0;          // centre
    double dir_x = 1.0, dir_z = 0.0;  // unit direction
    double length = 0.0;

    double distance_to(double px, double pz) const;
};

struct FenceSpan {
    double from = 0.0, to = 0.0;  // course distances
    double side = 1.0;            // +1: the side of the course normal (tz, -tx)
};

using NodePair = std::pair<std::uint32_t, std::uint32_t>;

// One guide item at a junction.
struct GuideItem {
    std::uint32_t node = 0;
    bool active = false;
    std::size_t guide = 0;             // index of its guide line
    std::vector<NodePair> closed_pairs;
    std::vector<FenceSpan> spans;      // output
    bool walled = false;               // output: every matching junction is closed by walls
};

// Fills `spans` and `walled` of every active item whose guide line exists.
void race_guide_fence_spans(const World& world, const GuideCourse& course, std::vector<GuideItem>& items,
                            const std::vector<GuideLine>& guides);

// The node pairs that the items and the gates close, without the course's own edges, ascending.
// `gate_pairs` holds the pairs of the graph edges that overlap the gates.
std::vector<NodePair> race_guide_closed_edges(const GuideCourse& course, const std::vector<GuideItem>& items,
                                              const std::vector<NodePair>& gate_pairs);

// Asks the neighbourhood provider about the node's position within 180 m; true without a provider.
bool race_node_allowed(const World& world, const std::function<bool(double, double, double)>& provider,
                       std::uint32_t node);

}  // namespace dv::world
