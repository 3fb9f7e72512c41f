#include "dv-data/place_lookup.hpp"

#include "dv-data/typed_json.hpp"

#include <cmath>

namespace dv::data {

namespace {

// The provinces and a selection of places; positions are on the national grid relative to
// Amersfoort (x east, z south), populations rounded.
constexpr std::string_view kPlacesDocument = R"({
"version": 1, "frame": "rd", "x0": 155000, "y0": 463000,
"provinces": [
 {"id": "nl-groningen", "name": "Groningen"}, {"id": "nl-friesland", "name": "Friesland"},
 {"id": "nl-drenthe", "name": "Drenthe"}, {"id": "nl-overijssel", "name": "Overijssel"},
 {"id": "nl-flevoland", "name": "Flevoland"}, {"id": "nl-gelderland", "name": "Gelderland"},
 {"id": "nl-utrecht", "name": "Utrecht"}, {"id": "nl-noord-holland", "name": "Noord-Holland"},
 {"id": "nl-zuid-holland", "name": "Zuid-Holland"}, {"id": "nl-zeeland", "name": "Zeeland"},
 {"id": "nl-noord-brabant", "name": "Noord-Brabant"}, {"id": "nl-limburg", "name": "Limburg"}
],
"places": [
 {"n": "Amsterdam", "k": "c", "pop": 881933, "t": "A", "g": "Amsterdam", "pv": "nl-noord-holland", "x": -33692, "z": -24360},
 {"n": "Rotterdam", "k": "c", "pop": 655468, "t": "A", "g": "Rotterdam", "pv": "nl-zuid-holland", "x": -62300, "z": 25700},
 {"n": "Den Haag", "k": "c", "pop": 552995, "t": "A", "g": "Den Haag", "pv": "nl-zuid-holland", "x": -73800, "z": 8500},
 {"n": "Utrecht", "k": "c", "pop": 361924, "t": "A", "g": "Utrecht", "pv": "nl-utrecht", "x": -18900, "z": 7100},
 {"n": "Eindhoven", "k": "c", "pop": 238478, "t": "A", "g": "Eindhoven", "pv": "nl-noord-brabant", "x": 6600, "z": 79600},
 {"n": "Groningen", "k": "c", "pop": 234649, "t": "A", "g": "Groningen", "pv": "nl-groningen", "x": 78900, "z": -119100},
 {"n": "Nijmegen", "k": "c", "pop": 179073, "t": "A", "g": "Nijmegen", "pv": "nl-gelderland", "x": 32400, "z": 34800},
 {"n": "Haarlem", "k": "c", "pop": 162902, "t": "A", "g": "Haarlem", "pv": "nl-noord-holland", "x": -51000, "z": -25400},
 {"n": "Amersfoort", "k": "c", "pop": 158531, "t": "A", "g": "Amersfoort", "pv": "nl-utrecht", "x": 0, "z": 0},
 {"n": "Zwolle", "k": "c", "pop": 130592, "t": "A", "g": "Zwolle", "pv": "nl-overijssel", "x": 48200, "z": -39800},
 {"n": "Leeuwarden", "k": "c", "pop": 124481, "t": "A", "g": "Leeuwarden", "pv": "nl-friesland", "x": 27300, "z": -116300},
 {"n": "Maastricht", "k": "c", "pop": 121151, "t": "A", "g": "Maastricht", "pv": "nl-limburg", "x": 21300, "z": 145500},
 {"n": "Lelystad", "k": "t", "pop": 79000, "t": "B", "g": "Lelystad", "pv": "nl-flevoland", "x": 5000, "z": -39000},
 {"n": "Bergen op Zoom", "k": "t", "pop": 68027, "t": "B", "g": "Bergen op Zoom", "pv": "nl-noord-brabant", "x": -73200, "z": 79300},
 {"n": "Hoogeveen", "k": "t", "pop": 55677, "t": "B", "g": "Hoogeveen", "pv": "nl-drenthe", "x": 77500, "z": -65300},
 {"n": "Middelburg", "k": "t", "pop": 48544, "t": "B", "g": "Middelburg", "pv": "nl-zeeland", "x": -123500, "z": 71500},
 {"n": "Vlissingen", "k": "t", "pop": 44966, "t": "B", "g": "Vlissingen", "pv": "nl-zeeland", "x": -124500, "z": 77500},
 {"n": "Goes", "k": "t", "pop": 38679, "t": "C", "g": "Goes", "pv": "nl-zeeland", "x": -99800, "z": 72000},
 {"n": "Ouddorp", "k": "v", "pop": 6300, "t": "D", "g": "Goeree-Overflakkee", "pv": "nl-zuid-holland", "x": -102700, "z": 37500},
 {"n": "Westkapelle", "k": "v", "pop": 2600, "t": "D", "g": "Veere", "pv": "nl-zeeland", "x": -139000, "z": 67700},
 {"n": "Veere", "k": "v", "pop": 1500, "t": "D", "g": "Veere", "pv": "nl-zeeland", "x": -124100, "z": 64400},
 {"n": "Domburg", "k": "v", "pop": 1400, "t": "D", "g": "Veere", "pv": "nl-zeeland", "x": -133500, "z": 64800}
]
})";

double place_reach(std::string_view kind) {
    if (kind == "c") return 7000.0;
    if (kind == "t") return 4000.0;
    return 2500.0;
}

// Distance and distance-to-reach ratio of a place from (x, z).
struct PlaceDistance {
    double d;
    double q;
};

PlaceDistance place_distance(const PlaceEntry& p, double x, double z) {
    const double dx = p.x - x;
    const double dz = p.z - z;
    const double d = std::sqrt(dx * dx + dz * dz);
    return {d, d / p.reach};
}

}  // namespace

std::optional<PlaceEntry> read_place_entry(const core::Json& place) {
    if (!place.is_object()) return std::nullopt;
    const auto member = [&](const char* key) -> const core::Json* {
        const auto it = place.find(key);
        return it == place.end() ? nullptr : &*it;
    };
    const core::Json* kind = member("k");
    const core::Json* name = member("n");
    const core::Json* x = member("x");
    const core::Json* z = member("z");
    if (!kind || !kind->is_string() || !name || !name->is_string() || !x || !x->is_number() || !z ||
        !z->is_number())
        return std::nullopt;
    PlaceEntry e;
    e.name = name->get<std::string>();
    if (const core::Json* g = member("g"); g && g->is_string()) e.municipality = g->get<std::string>();
    e.reach = place_reach(kind->get_ref<const std::string&>());
    if (const core::Json* pop = member("pop"); pop && pop->is_number()) e.population = pop->get<double>();
    e.x = x->get<double>();
    e.z = z->get<double>();
    return e;
}

std::vector<PlaceEntry> read_place_list(std::string_view document) {
    std::vector<PlaceEntry> out;
    const auto doc = parse_json_value(document);
    if (!doc || !doc->is_object()) return out;
    const auto places = doc->find("places");
    if (places == doc->end() || !places->is_array()) return out;
    for (const auto& p : *places)
        if (auto e = read_place_entry(p)) out.push_back(std::move(*e));
    return out;
}

std::string_view national_places_document() { return kPlacesDocument; }

const std::vector<PlaceEntry>& national_places() {
    static const std::vector<PlaceEntry> list = read_place_list(kPlacesDocument);
    return list;
}

std::optional<double> place_population_in(std::span<const PlaceEntry> places, double x, double z) {
    const PlaceEntry* best = nullptr;
    double best_q = 0.0;
    for (const PlaceEntry& p : places) {
        const double q = place_distance(p, x, z).q;
        if (!best || q < best_q) {
            best = &p;
            best_q = q;
        }
    }
    if (!best || !(best_q <= 1.0)) return std::nullopt;
    return best->population;
}

std::optional<std::string> nearest_named_place_in(std::span<const PlaceEntry> places, double x, double z) {
    const PlaceEntry* by_q = nullptr;
    const PlaceEntry* by_d = nullptr;
    double best_q = 0.0;
    double best_d = 0.0;
    for (const PlaceEntry& p : places) {
        const PlaceDistance pd = place_distance(p, x, z);
        if (!by_q || pd.q < best_q) {
            by_q = &p;
            best_q = pd.q;
        }
        if (!by_d || pd.d < best_d) {
            by_d = &p;
            best_d = pd.d;
        }
    }
    if (!by_q) return std::nullopt;
    if (best_q <= 1.0) return by_q->name;
    return by_d->municipality.empty() ? by_d->name : by_d->municipality;
}

std::optional<double> place_population_at(double x, double z) { return place_population_in(national_places(), x, z); }

std::optional<std::string> nearest_named_place(double x, double z) {
    return nearest_named_place_in(national_places(), x, z);
}

}  // namespace dv::data
