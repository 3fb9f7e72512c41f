#include "dv-render/regions.hpp"

#include "dv-core/num.hpp"

#include <cmath>

namespace dv::render {

namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

std::uint32_t region_flags(std::string_view region) {
    const std::string r = ascii_lower(region);
    std::uint32_t flags = 0;
    if (contains_any(r, {"ouddorp", "walcheren", "goeree", "schouwen"})) flags |= kRegionCoastal;
    if (contains_any(r, {"amsterdam"})) flags |= kRegionAmsterdam;
    if (r == "velmar") flags |= kRegionHome;
    return flags;
}

std::uint8_t tree_species_class(std::string_view species) {
    const std::string s = ascii_lower(species);
    if (s.empty() || s == "oak" || s == "birch" || s == "willow" || s == "poplar") return 1;
    if (s == "es") return 14;
    struct Row {
        std::initializer_list<const char*> words;
        std::uint8_t cls;
    };
    const Row rows[] = {
        {{"tilia", "linde", "lime", "linden"}, 10},
        {{"platanus", "plataan", "plane"}, 9},
        {{"acer", "esdoorn", "maple", "ahorn"}, 13},
        {{"fraxinus", "ash", " es", "essen"}, 14},
        {{"fagus", "beuk", "beech"}, 12},
        {{"ulmus", "iep", "elm"}, 8},
        {{"quercus", "eik"}, 2},
        {{"betula", "berk"}, 3},
        {{"pinus", "den", "pine"}, 11},
        {{"populus nigra 'italica'", "italica", "lombard", "pyramide"}, 6},
        {{"populus", "populier"}, 7},
        {{"salix", "wilg"}, 5},
    };
    for (const Row& row : rows)
        if (contains_any(s, row.words)) return row.cls;
    return 1;
}

CountrySettings country_render_settings(std::string_view code) {
    std::string up(code);
    for (char& c : up)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (up == "NL" || up == "BE" || up == "DE") return {up, true};
    return {};
}

CountrySettings renderer_country(std::string_view region) {
    const std::string_view head = region.substr(0, region.find('-'));
    return country_render_settings(head.size() == 2 ? head : std::string_view("NL"));
}

void count_lines_per_cell(LineCells& cells, const std::vector<std::vector<std::array<double, 2>>>& lines) {
    for (const auto& line : lines) {
        if (line.size() < 2) continue;
        const auto x = dv::saturating_cast<std::int64_t>(std::floor(line[0][0] / 48.0));
        const auto z = dv::saturating_cast<std::int64_t>(std::floor(line[0][1] / 48.0));
        ++cells[{x, z}];
    }
}

}  // namespace dv::render
