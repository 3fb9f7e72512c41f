#include "dv-game/defs/water_routes.hpp"

namespace dv::game {

Result<std::vector<WaterRoute>> read_water_routes(std::string_view text) {
    return read_text<std::vector<WaterRoute>>(text);
}

const std::vector<WaterRoute>& embedded_water_routes() {
    static const std::vector<WaterRoute> routes = read_compiled<std::vector<WaterRoute>>(kBoatOutingsDocument);
    return routes;
}

const WaterRoute* trial_water_route(const std::vector<WaterRoute>& routes, std::string_view region) {
    const std::string_view id = region == "ouddorp" ? "grevelingen" : region == "velmar" ? "oosterschelde" : "";
    if (id.empty()) return nullptr;
    for (const auto& r : routes) {
        if (r.id == id && r.region && *r.region == region) return &r;
    }
    return nullptr;
}

std::vector<WaterRoute> boat_water_routes(std::optional<std::string_view> first, std::optional<std::string_view> second,
                                          std::string_view region) {
    std::vector<WaterRoute> out;
    if (first && region == "velmar") {
        if (auto routes = read_water_routes(*first)) out = std::move(*routes);
    }
    if (second) {
        if (auto routes = read_water_routes(*second)) {
            for (auto& r : *routes) {
                if (r.region.value_or("velmar") == region) out.push_back(std::move(r));
            }
        }
    }
    return out;
}

bool offers_smuggle(const WaterRoute& route) { return route.sanctioned || route.id == "krabbenkreek"; }

Result<RawLines> read_character_lines(std::string_view text) { return read_text<RawLines>(text); }

const std::vector<RawLine>& character_lines() {
    static const std::vector<RawLine> lines = [] {
        auto text = core::embedded_file(embedded_files(), kCharacterLinesDocument);
        if (!text) return std::vector<RawLine>{};
        auto doc = read_character_lines(*text);
        return doc ? std::move(doc->lines) : std::vector<RawLine>{};
    }();
    return lines;
}

}  // namespace dv::game
