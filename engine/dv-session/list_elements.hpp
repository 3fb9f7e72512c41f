#pragma once
// The elements of the lists in the session's documents (status, fun objects, wanted audio files),
// one JSON object each, built from the values of the game's, the renderer's or the audio side's
// records at the moment of the call.
#include "dv-core/json_write.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace dv::session {

// Names of the neighbours' enumerations as the documents write them; "" for an index out of range.
std::string_view station_state_name(std::uint8_t state);  // Idle, Armed, Collapsing, Burnt
std::string_view touch_action_name(std::uint8_t action);  // Left .. Camera
std::string_view creature_kind_name(std::uint8_t kind);   // Pigeon .. Fish

core::Json roundabout_json(double x, double z, double radius, double height);

// A station's outline points, turned by its heading and moved to its position.
core::Json station_pump_outline(double x, double z, double heading,
                                std::span<const std::pair<double, double>> local_points);

struct StationFacts {
    std::string_view name;
    double x = 0.0;
    double z = 0.0;
    double heading = 0.0;
    bool special = false;
    std::uint32_t islands = 0;
    float side = 0.0f;
    bool fitted = false;
    std::uint8_t state = 0;
    std::span<const std::pair<double, double>> outline;  // local points
};
// `i`: the element's position in its list.
core::Json station_json(std::uint32_t i, const StationFacts& station);

core::Json touch_zone_json(std::uint8_t action, float x, float y, float w, float h);
// The HUD's map zone ends the touch-zone list only when it has an area.
void append_map_zone(core::Json& list, float x, float y, float w, float h);

core::Json stall_json(std::string_view name, double x, double z, bool down, std::uint32_t at_rest);
core::Json creature_json(std::uint8_t kind, double x, double y, double z);

core::Json wanted_file_json(std::string_view id, std::string_view file);
// Boat clips are WAV files under "boats/"; every other kind is music, MP3 under "music/".
core::Json clip_request_json(std::string_view kind, std::string_view name);

}  // namespace dv::session
