#pragma once
// Small routines shared by the content pack readers: naming POI classes by furniture kind and
// carrying per-edge marks from a ring onto its cleaned form.
#include "dv-data/poi_classes.hpp"
#include "dv-data/surface_logic.hpp"
#include "dv-data/typed_index.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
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

}  // namespace dv::data
