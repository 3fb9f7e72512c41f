#pragma once
// The two steps of the nearest-settlement search of the place-name lookup: the nearest place of a
// settlement kind strictly within 1500 m, the first in list order among equals.
#include "dv-data/typed_map.hpp"

#include <optional>
#include <span>
#include <utility>

namespace dv::world {

struct PlaceCursor {
    std::span<const data::Place> places;
    std::size_t next = 0;
};

std::optional<std::pair<const data::Place*, double>> first_settlement_place(PlaceCursor& cursor, double x, double z);
std::pair<const data::Place*, double> nearer_settlement_place(PlaceCursor& cursor, double x, double z,
                                                              const data::Place* place, double distance);

}  // namespace dv::world
