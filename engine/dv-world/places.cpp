#include "dv-world/places.hpp"

#include <array>
#include <cmath>
#include <string_view>

namespace dv::world {

namespace {
bool is_settlement(std::string_view kind) {
    static constexpr std::array<std::string_view, 5> kKinds{"village", "town", "suburb", "city", "neighbourhood"};
    for (auto k : kKinds)
        if (k == kind) return true;
    return false;
}
}  // namespace

std::optional<std::pair<const data::Place*, double>> first_settlement_place(PlaceCursor& cursor, double x, double z) {
    while (cursor.next < cursor.places.size()) {
        const data::Place& p = cursor.places[cursor.next++];
        if (!is_settlement(p.kind)) continue;
        const double d = std::hypot(p.p[0] - x, p.p[1] - z);
        if (d < 1500.0) return std::pair{&p, d};
    }
    return std::nullopt;
}

std::pair<const data::Place*, double> nearer_settlement_place(PlaceCursor& cursor, double x, double z,
                                                              const data::Place* place, double distance) {
    std::pair best{place, distance};
    while (cursor.next < cursor.places.size()) {
        const data::Place& p = cursor.places[cursor.next++];
        if (!is_settlement(p.kind)) continue;
        const double d = std::hypot(p.p[0] - x, p.p[1] - z);
        if (d < 1500.0 && d < best.second) best = {&p, d};
    }
    return best;
}

}  // namespace dv::world
