#include "dv-session/list_elements.hpp"

#include <array>
#include <cmath>
#include <string>

namespace dv::session {

using core::Json;

namespace {

constexpr std::array<std::string_view, 4> kStationStates = {"Idle", "Armed", "Collapsing", "Burnt"};
constexpr std::array<std::string_view, 11> kTouchActions = {"Left", "Right", "Brake", "Gas",   "Nitro", "Handbrake",
                                                            "Map",  "Pause", "Board", "Leave", "Camera"};
constexpr std::array<std::string_view, 8> kCreatureKinds = {"Pigeon", "Gull",  "Starling", "Duck",
                                                            "Hen",    "Goose", "Heron",    "Fish"};
constexpr std::uint8_t kMapAction = 6;

template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, std::uint8_t i) {
    return i < N ? names[i] : std::string_view{};
}

}  // namespace

std::string_view station_state_name(std::uint8_t state) { return name_at(kStationStates, state); }
std::string_view touch_action_name(std::uint8_t action) { return name_at(kTouchActions, action); }
std::string_view creature_kind_name(std::uint8_t kind) { return name_at(kCreatureKinds, kind); }

Json roundabout_json(double x, double z, double radius, double height) {
    return Json{{"x", core::json_f64(x)},
                {"z", core::json_f64(z)},
                {"radius", core::json_f64(radius)},
                {"height", core::json_f64(height)}};
}

Json station_pump_outline(double x, double z, double heading, std::span<const std::pair<double, double>> local_points) {
    const double c = std::cos(heading);
    const double s = std::sin(heading);
    Json out = Json::array();
    for (const auto& [lx, lz] : local_points) {
        out.push_back(Json::array({core::json_f64(x + lx * c + lz * s), core::json_f64(z - lx * s + lz * c)}));
    }
    return out;
}

Json station_json(std::uint32_t i, const StationFacts& st) {
    Json out = Json::object();
    out["i"] = i;
    out["name"] = std::string(st.name);
    out["x"] = core::json_f64(st.x);
    out["z"] = core::json_f64(st.z);
    out["heading"] = core::json_f64(st.heading);
    out["special"] = st.special;
    out["islands"] = st.islands;
    out["side"] = core::json_f32(st.side);
    out["fitted"] = st.fitted;
    out["state"] = std::string(station_state_name(st.state));
    out["pump"] = station_pump_outline(st.x, st.z, st.heading, st.outline);
    return out;
}

Json touch_zone_json(std::uint8_t action, float x, float y, float w, float h) {
    return Json{{"action", std::string(touch_action_name(action))},
                {"x", core::json_f32(x)},
                {"y", core::json_f32(y)},
                {"w", core::json_f32(w)},
                {"h", core::json_f32(h)}};
}

void append_map_zone(Json& list, float x, float y, float w, float h) {
    if (w > 0.0f && h > 0.0f) list.push_back(touch_zone_json(kMapAction, x, y, w, h));
}

Json stall_json(std::string_view name, double x, double z, bool down, std::uint32_t at_rest) {
    return Json{{"name", std::string(name)},
                {"x", core::json_f64(x)},
                {"z", core::json_f64(z)},
                {"down", down},
                {"atRest", at_rest}};
}

Json creature_json(std::uint8_t kind, double x, double y, double z) {
    return Json{{"kind", std::string(creature_kind_name(kind))},
                {"x", core::json_f64(x)},
                {"y", core::json_f64(y)},
                {"z", core::json_f64(z)}};
}

Json wanted_file_json(std::string_view id, std::string_view file) {
    return Json{{"id", std::string(id)}, {"file", std::string(file)}};
}

Json clip_request_json(std::string_view kind, std::string_view name) {
    const std::string file =
        kind == "clip" ? "boats/" + std::string(name) + ".wav" : "music/" + std::string(name) + ".mp3";
    return Json{{"kind", std::string(kind)}, {"name", std::string(name)}, {"file", file}};
}

}  // namespace dv::session
