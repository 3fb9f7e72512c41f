#pragma once
// Map data helpers shared by the world build, the national map and the renderer: tile keys,
// street-lamp classes of roads, the region profile a region stands for and the side records of dvb
// containers.
#include "dv-data/typed_index.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::data {

// "x_z" with two signed 32-bit decimal integers (optional sign, at least one digit each).
std::optional<std::pair<std::int32_t, std::int32_t>> parse_tile_key(std::string_view key);

// Rank 1 to 3 of a road for placing street lamps; `speed` is the limit in km/h, 0 when none.
std::uint8_t road_class_for_lamps(std::string_view c, float speed);

// Street-lamp class 0 to 4 of a road (3 motorway kinds, 4 ways without lamps, 1 lit roads).
std::uint8_t road_lamp_class(std::string_view c, float speed, bool lit);

// The digits, commas and periods at the start of a text ("3,5t" gives "3,5").
std::string leading_number_text(std::string_view text);

// Whether a DV_GARDEN_KIT value turns the garden kits on: exactly "1", "on" or "true".
bool garden_kit_value_on(std::optional<std::string_view> value);
// DV_GARDEN_KIT, read once per process.
bool garden_kit_enabled();

// ---- region profile ----

// The profile of a region that gives none.
RegionProfile default_region_profile();
// The region's own profile, else the default one.
RegionProfile profile_or_default(const std::optional<Region>& region);
// km/h for an offence sheet: the region's urban speed rule, else its profile's urban limit.
double urban_speed_limit(const std::optional<Region>& region);
// The region's own country, else its profile's.
std::string region_country_code(const std::optional<Region>& region);

// A text holding one region definition and nothing but white space after it.
Result<Region> read_region_text(std::string_view text);

// ---- checked access by the indices a document gives ----

// Node `index` of the node table, or none when the table does not hold it.
std::optional<Point2> node_position(const MapData& map, std::uint64_t index);

// The ids seg0 .. seg0 + segN - 1 of a building's wall segments as [first, end), or none when the
// building names no segments.
std::optional<std::pair<std::uint64_t, std::uint64_t>> building_segment_range(const Building& b);

// ---- dvb container side records ----

Result<dvb::File> read_dvb_file_entry(std::string_view text);
Result<std::vector<Fact>> read_fact_list(std::string_view text);

}  // namespace dv::data
