#pragma once
// Name rules of the renderer: region flags, tree species classes, the country of a region and the
// count of line features per 48 m cell.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::render {

inline constexpr std::uint32_t kRegionCoastal = 1u << 0;
inline constexpr std::uint32_t kRegionAmsterdam = 1u << 8;
inline constexpr std::uint32_t kRegionHome = 1u << 16;

std::uint32_t region_flags(std::string_view region);
std::uint8_t tree_species_class(std::string_view species);

// The built-in render settings of a country; `known` is false for the empty settings.
struct CountrySettings {
    std::string code;  // upper case
    bool known = false;
};
CountrySettings country_render_settings(std::string_view code);
CountrySettings renderer_country(std::string_view region);

using LineCells = std::map<std::pair<std::int64_t, std::int64_t>, std::uint32_t>;
// Adds each line feature of two or more points to the 48 m cell of its first point.
void count_lines_per_cell(LineCells& cells, const std::vector<std::vector<std::array<double, 2>>>& lines);

}  // namespace dv::render
