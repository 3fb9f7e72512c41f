#include "dv-game/defs/story_places.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::game::story_places {

Result<File> read_story_places(std::string_view text) {
    auto file = read_text<File>(text);
    if (!file) return fail("story-places.json: " + file.error());
    if (file->version != 1) return fail("story-places.json: version " + std::to_string(file->version) + " unknown");
    return file;
}

File load_story_places() {
    auto file = read_story_places(compiled_document(kDocument));
    if (!file) fatal_document(kDocument, file.error());
    return std::move(*file);
}

namespace {

// Every number inside a part, colour texts being strings and so never counted.
void widen_by_numbers(const core::Json& v, double& r) {
    if (v.is_number()) {
        const double x = std::fabs(v.get<double>());
        if (std::isfinite(x)) r = std::max(r, x);
    } else if (v.is_array() || v.is_object()) {
        for (const auto& e : v) widen_by_numbers(e, r);
    }
}

void widen(double& r, const Point& p) { r = std::max({r, std::fabs(p[0]), std::fabs(p[1])}); }

}  // namespace

double footprint_radius(const PlaceDef& place) {
    double r = place.clear;
    widen(r, place.start.at);
    widen(r, place.gate);
    for (const auto& part : place.parts) widen_by_numbers(part, r);
    for (const auto& v : place.vehicles) widen(r, v.at);
    if (place.track) {
        widen(r, place.track->start.at);
        for (const auto& p : place.track->line) widen(r, {p[0], p[1]});
    }
    return r + 20.0;
}

Point place_to_world(const Point& centre, double yaw_deg, const Point& local) {
    const double yaw = yaw_deg * std::numbers::pi / 180.0;
    const double c = std::cos(yaw);
    const double s = std::sin(yaw);
    return {centre[0] + local[0] * c + local[1] * s, centre[1] - local[0] * s + local[1] * c};
}

}  // namespace dv::game::story_places
