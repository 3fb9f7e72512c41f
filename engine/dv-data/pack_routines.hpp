#pragma once
// Small routines shared by the content pack readers: naming POI classes by furniture kind,
// carrying per-edge marks from a ring onto its cleaned form, sharing tunes, interning palette
// names, and turning stored columns and JSON lists into rings, marks and index lists.
#include "dv-core/json_write.hpp"
#include "dv-data/furniture.hpp"
#include "dv-data/poi_classes.hpp"
#include "dv-data/surface_logic.hpp"
#include "dv-data/typed_index.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::data {

// The behaviour of a POI class that names none.
inline std::string_view default_poi_behaviour() { return "smash"; }

// The furniture kind of a POI class's kit name: a leading "w2:" or "w3:" is dropped and
// "road-sign" names the sign; kNoKind when nothing matches.
FurnitureKind surface_class_from_name(std::string_view name);

// One kind per class, in class order; kNoKind where the kit is unknown or the behaviour is not
// one of "spin", "smash", "blink", "static", "topple".
std::vector<FurnitureKind> classify_surface_names(std::span<const poi::PoiClass> classes);

// The paving code of a bike path's surface text: "red-asphalt" 0, "red-pavers" 2, "tiles" 3,
// "concrete" 4, "unpaved" 5, anything else 1.
std::uint8_t paving_class(std::string_view surface);

// One flag (0 or 1) per ring edge in [first, last): the polyline edges whose midpoints lie closer
// than `limit` to the ring edge are near; the flag is set when their marked length is at least
// 0.3 of their total length. Edge k of the polyline runs from point k to point (k + 1) mod count
// and is marked when bit 0 of marks[k] is set.
std::vector<std::uint8_t> edge_share_flags(std::span<const RingPoint> ring, std::span<const RingPoint> polyline,
                                           std::span<const std::uint8_t> marks, float limit, std::size_t first,
                                           std::size_t last);

// One shared tune per entry, in order; none for an entry that is no tune (`furniture::is_no_tune`).
std::vector<std::shared_ptr<const FurnitureTune>> box_furniture_items(std::span<const furniture::TuneRaw> items);

// The position of each palette in `names` (the first equal entry), appending the palettes not
// there yet; a name table of any length is searched by key, not walked.
std::vector<std::size_t> intern_palette_names(std::span<const std::string> palettes, std::vector<std::string>& names);

// The points [first, last) of a list of f32 pairs (members x and z), widened to f64.
template <class P>
Ring collect_points_f64(std::span<const P> points, std::size_t first, std::size_t last) {
    Ring out;
    if (first < last) out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) out.push_back({static_cast<double>(points[i].x), static_cast<double>(points[i].z)});
    return out;
}

// Bytes [first, last) reduced to their lowest bit.
std::vector<bool> collect_marks(std::span<const std::uint8_t> bytes, std::size_t first, std::size_t last);

// Appends, for every vertex i in [first, last) of a non-empty ring, the signed angle by which the
// outline turns there (positive from +x toward +z).
void vertex_turn_angle(std::span<const RingPoint> ring, std::size_t first, std::size_t last, std::vector<double>& out);

// The turning angles of the vertices [first, last).
std::vector<double> collect_turn_angles(std::span<const RingPoint> ring, std::size_t first, std::size_t last);

// The points [first, last) whose keep flag is set, in order.
Ring collect_kept_points(const std::vector<bool>& keep, std::span<const RingPoint> points, std::size_t first,
                         std::size_t last);

// a mod n, (a + 1) mod n, ..., b mod n (both ends included); empty when exhausted, when b < a or
// when n is 0. A range of every u64 value cannot be held and throws std::length_error.
std::vector<std::uint64_t> wrapped_index_range(std::uint64_t n, std::uint64_t a, std::uint64_t b,
                                               bool exhausted = false);

// The x extent of one ring edge and the edge's first vertex.
struct EdgeExtent {
    double min_x = 0.0;
    double max_x = 0.0;
    std::size_t edge = 0;
};

// Appends the x extent of every edge i in [first, last) of a non-empty ring (i to (i + 1) mod n);
// a coordinate that is not a number is ignored when the other one is.
void ring_edge_x_extents(std::span<const RingPoint> ring, std::size_t first, std::size_t last,
                         std::vector<EdgeExtent>& out);

// The points of one JSON list, continuing from `at`: each entry that is an array whose first two
// elements are numbers gives (element 0, element 1); other entries are skipped.
Ring collect_surface_logic_items(const core::Json& entries, std::size_t at = 0);

// A walk over a JSON list of rings.
struct RingItems {
    const core::Json* list = nullptr;
    std::size_t at = 0;
};

// The next ring of more than two points built from an array entry of the list; entries of any
// other kind and shorter rings are passed over. None at the end.
std::optional<Ring> ring_items_next(RingItems& items);

}  // namespace dv::data
