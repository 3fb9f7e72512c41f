#pragma once
// Measuring and repairing surface outlines with survey noise (bike paths, crossings, islands):
// near-duplicate points, spikes, zigzags, self-crossings. All functions are pure.
#include <cstdint>
#include <utility>
#include <vector>

namespace dv::data {

struct RingPoint {
    double x = 0.0;
    double z = 0.0;
    bool operator==(const RingPoint&) const = default;
};
using Ring = std::vector<RingPoint>;

struct RectFit {
    double dir_x = 1.0, dir_z = 0.0;  // unit direction of the long axis
    double long_extent = 0.0;
    double short_extent = 0.0;
};

struct RingShape {
    double area = 0.0;
    double perimeter = 0.0;
    double mean_width = 0.0;
    std::uint64_t vertices = 0;
    std::uint64_t zigzags = 0;
    std::uint64_t spikes = 0;
    double wiggle = 0.0;
    double fill = 0.0;
    double rect_long = 0.0;
    double rect_short = 0.0;
    bool self_intersecting = false;
};

Ring dedupe_ring_points(const Ring& points, double tolerance);
Ring remove_ring_spikes(const Ring& points);
Ring convex_hull(const Ring& points);
RectFit min_area_rect(const Ring& points);
// Marks the points to keep between the first and last entry of `index`; an explicit stack, so a
// ring of any length cannot exhaust the call stack.
void douglas_peucker(const Ring& points, const std::vector<std::size_t>& index, double tolerance, std::vector<bool>& keep);
Ring simplify_ring(const Ring& points, double tolerance);
bool ring_self_intersects(const Ring& points);
RingShape fit_ring_shape(const Ring& points);
// The repaired ring and whether it changed.
std::pair<Ring, bool> classify_ring(const Ring& points);
// The absolute shoelace area of a closed ring.
double ring_area(const Ring& points);
double ring_perimeter(const Ring& points);
// False only when DV_SURFACE_LOGIC is exactly "0"; read once.
bool surface_logic_enabled();

}  // namespace dv::data
