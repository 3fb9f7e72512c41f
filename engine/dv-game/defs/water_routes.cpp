#include "dv-game/defs/water_routes.hpp"

namespace dv::game {

Result<std::vector<WaterRoute>> read_water_routes(std::string_view text) {
    return read_text<std::vector<WaterRoute>>(text);
}

const std::vector<WaterRoute>& embedded_water_routes() {
    static const std::vector<WaterRoute> routes = read_compiled<std::vector<WaterRoute>>(kBoatOutingsDocument);
    return routes;
}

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
