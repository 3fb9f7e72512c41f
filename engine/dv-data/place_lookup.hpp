#pragma once
// The national place list (the cities, towns and villages of the provinces-and-places document
// compiled into the engine) and two lookups over it for a world point: the population of the place
// around it, and a name for it.
#include "dv-core/json_write.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::data {

struct PlaceEntry {
    std::string name;          // "n"
    std::string municipality;  // "g"; empty when absent
    double reach = 0.0;        // from the kind "k": city 7000 m, town 4000 m, anything else 2500 m
    double population = 0.0;   // "pop"; 0 when absent
    double x = 0.0;            // world metres: Rijksdriehoek x - 155000
    double z = 0.0;            // world metres: -(Rijksdriehoek y - 463000), growing to the south
};

// One element of the document's "places": none unless "n" and "k" are strings and "x" and "z"
// numbers.
std::optional<PlaceEntry> read_place_entry(const core::Json& place);

// Every usable place of a provinces-and-places document in document order; empty when the text
// does not parse or has no "places" array.
std::vector<PlaceEntry> read_place_list(std::string_view document);

// The provinces-and-places document compiled into the engine.
std::string_view national_places_document();

// The list of the compiled-in document, built once on first use by whichever thread asks first.
const std::vector<PlaceEntry>& national_places();

// The population of the place with the smallest distance-to-reach ratio (the earlier place on
// ties) when that ratio is at most 1; none otherwise or for an empty list.
std::optional<double> place_population_in(std::span<const PlaceEntry> places, double x, double z);

// The name of the place with the smallest ratio when it is at most 1; otherwise the municipality of
// the nearest place, or its name when it has no municipality; none for an empty list.
std::optional<std::string> nearest_named_place_in(std::span<const PlaceEntry> places, double x, double z);

// The two lookups over the national place list.
std::optional<double> place_population_at(double x, double z);
std::optional<std::string> nearest_named_place(double x, double z);

}  // namespace dv::data
