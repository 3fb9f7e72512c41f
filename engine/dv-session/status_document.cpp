#include "dv-session/status_document.hpp"

#include "dv-core/json_read.hpp"
#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>

namespace dv::session {

namespace {

using core::Json;
using core::json_f32;
using core::json_f64;

// Files the full form ranks.
constexpr std::size_t kAssetTopCount = 10;
// Side of the game's ground tiles, metres.
constexpr double kGroundTile = 256.0;

// A tracker report read back as a value; null when its text is not JSON.
Json report_value(const std::string& text) {
    std::optional<Json> v = core::parse_json(text);
    return v ? std::move(*v) : Json(nullptr);
}

Json block_code(std::uint8_t code, bool activity_known) {
    switch (code) {
        case 0: return "chase";
        case 1: return "held";
        case 2:
            if (activity_known) return "activity";
            return nullptr;
        default: return nullptr;
    }
}

Json buttons_json(const std::vector<StatusZone>& zones) {
    Json list = Json::array();
    for (const StatusZone& z : zones)
        list.push_back(Json{{"action", z.action}, {"x", json_f32(z.x)}, {"y", json_f32(z.y)}, {"w", json_f32(z.w)},
                            {"h", json_f32(z.h)}});
    return list;
}

Json asset_top_json(const std::vector<AssetFile>& top) {
    Json list = Json::array();
    for (const auto& [size, path] : top) list.push_back(Json::array({size, path}));
    return list;
}

}  // namespace

std::vector<AssetFile> rank_asset_files(std::vector<AssetFile> files) {
    auto larger = [](const AssetFile& a, const AssetFile& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second > b.second;  // std::string compares bytes as unsigned
    };
    const std::size_t keep = std::min(files.size(), kAssetTopCount);
    std::partial_sort(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(keep), files.end(), larger);
    files.resize(keep);
    return files;
}

std::pair<std::int32_t, std::int32_t> ground_tile_at(double x, double z) {
    return {saturating_cast<std::int32_t>(std::floor(x / kGroundTile)),
            saturating_cast<std::int32_t>(std::floor(z / kGroundTile))};
}

std::uint64_t ground_tile_key(std::int32_t column, std::int32_t row) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(column)) << 32) | static_cast<std::uint32_t>(row);
}

bool handoff_on_screen(bool started, std::uint32_t drive_frames, std::uint64_t drive_first_frame,
                       std::uint64_t completed) {
    // Wrapping on purpose: a first frame of 0 (never set) lands far above any completed count.
    return started && drive_frames != 0 && drive_first_frame - 1 < completed;
}

void status_attach_frame_jobs(Json& doc, Json jobs, Json frame) {
    Json state = nullptr;
    if (const Json* s = core::member(jobs, "state")) state = *s;
    Json machine = nullptr;
    if (frame.is_object()) {
        if (auto it = frame.find("machine"); it != frame.end()) {
            machine = std::move(*it);
            frame.erase(it);
        }
    }
    frame["jobs"] = std::move(jobs);
    doc["frame"] = std::move(frame);
    if (!doc["machines"].is_object()) doc["machines"] = Json::object();
    doc["machines"]["frame"] = std::move(machine);
    doc["machines"]["jobs"] = Json{{"state", std::move(state)}};
}

Json status_document(const StatusFigures& f, bool full) {
    Json ground = Json{{"ring", f.ground_ring}, {"under", f.ground_under}, {"tile", f.ground_tile}};

    Json doc = Json::object();
    doc["buttons"] = buttons_json(f.buttons);
    doc["region"] = f.region ? *f.region : std::string("velmar");
    doc["street"] = f.street;
    doc["ready"] = f.ready;
    doc["ring"] = f.ring_ready;
    doc["phase"] = f.running ? "running" : "loading";
    doc["missing"] = f.missing;
    doc["x"] = json_f64(f.x);
    doc["y"] = json_f64(f.y);
    doc["z"] = json_f64(f.z);
    doc["heading"] = json_f64(f.heading);
    doc["speed"] = json_f64(f.speed);
    doc["kmh"] = json_f64(std::fabs(f.speed) * 3.6);
    doc["gear"] = f.gear;
    doc["rpm"] = json_f64(f.rpm);
    doc["damage"] = json_f64(f.damage);
    doc["chunks"] = f.chunks;
    doc["bytes"] = f.bytes;
    doc["wasmBytes"] = 0;
    doc["assetTop"] = full ? asset_top_json(f.asset_top) : Json::array();
    doc["assetBytes"] = f.asset_bytes;
    doc["mem"] = full ? report_value(f.mem_scopes) : Json(nullptr);
    doc["heapLive"] = f.heap_live;
    doc["heapPeak"] = f.heap_peak;
    doc["physMem"] = f.phys_mem;
    doc["budget"] = Json{{"load", json_f32(f.budget_load)},
                         {"drop", json_f32(f.budget_drop)},
                         {"far", json_f32(f.budget_far)},
                         {"residencyMB", f.residency_bytes >> 20},
                         {"ring", json_f32(f.budget_ring)}};
    doc["streaming"] = f.streaming;
    doc["physicsChunks"] = f.physics_chunks;
    doc["traffic"] = f.traffic;
    doc["steps"] = f.steps;
    doc["frames"] = f.frames;
    doc["rebases"] = f.rebases;
    doc["origin"] = Json::array({json_f64(f.origin.first), json_f64(f.origin.second)});
    doc["msGame"] = json_f32(f.ms_game);
    doc["msRender"] = json_f32(f.ms_render);
    doc["draws"] = f.draws;
    doc["installs"] = f.installs;
    doc["paused"] = f.paused;
    doc["phone"] = f.phone;
    doc["pose"] = Json::array({json_f32(f.pose[0]), json_f32(f.pose[1]), json_f32(f.pose[2])});
    doc["fun"] = f.fun;

    doc["heapOwners"] = report_value(f.heap_owners);
    doc["national"] = f.national;
    doc["ground"] = std::move(ground);
    doc["stagingBytes"] = f.staging_bytes;
    doc["roadGraphPayloadBytes"] = f.road_graph_payload_bytes;
    doc["playerSmoke"] = f.player_smoke;
    doc["machines"] = f.mode_machines.is_object() ? f.mode_machines : Json::object();
    // The session's own machines come after the mode's, so they win a clash of names.
    doc["machines"]["start"] = f.start_machine;
    doc["machines"]["quality"] = f.quality_machine;
    doc["machines"]["sound"] = f.sound_machine;
    doc["machines"]["view"] = f.view_machine;
    doc["facts"] = f.facts;
    doc["breakers"] = f.breakers;
    float night = f.night_blend ? *f.night_blend : f.game_night;
    if (!std::isnan(night)) night = std::min(std::max(night, 0.0f), 1.0f);
    doc["lighting"] = Json{{"night", json_f32(night)}, {"target", json_f32(f.night_target)}};
    doc["steerZone"] = f.steer_zone ? Json{{"x", json_f32((*f.steer_zone)[0])},
                                           {"y", json_f32((*f.steer_zone)[1])},
                                           {"w", json_f32((*f.steer_zone)[2])},
                                           {"h", json_f32((*f.steer_zone)[3])}}
                                    : Json(nullptr);
    doc["drivingCamera"] = f.driving_camera;
    doc["handoff"] = Json{{"started", f.started},
                          {"driveFrames", f.drive_frames},
                          {"onScreen", handoff_on_screen(f.started, f.drive_frames, f.drive_first_frame, f.gpu_completed)}};
    doc["input"] = Json{{"throttle", json_f32(f.throttle)},
                        {"brake", json_f32(f.brake)},
                        {"steer", json_f32(f.steer)},
                        {"handbrake", f.handbrake}};
    doc["waterReturn"] = f.water_return;
    doc["groundCoverage"] = f.ground_ring;
    doc["vehicleTextured"] = f.vehicle_textured;
    doc["streamCounters"] = f.stream_counters;
    doc["work"] = f.work;
    doc["quality"] = f.quality;
    doc["gpuBuffers"] = Json{{"maxRequest", f.max_request},
                             {"cap", f.buffer_cap},
                             {"droppedDraws", f.dropped_draws},
                             {"allocFailuresNative", f.alloc_failures}};
    doc["nitro"] = json_f64(f.nitro);
    doc["nitroOn"] = f.nitro_on;
    doc["nitroBurst"] = f.nitro_burst;
    doc["busy"] = block_code(f.busy_code, true);
    doc["travelHold"] = block_code(f.travel_hold_code, false);
    doc["deltaFm"] = f.delta_fm;
    doc["placing"] = f.placing ? Json::array({json_f64(f.placing->first), json_f64(f.placing->second)}) : Json(nullptr);

    status_attach_frame_jobs(doc, f.jobs_status, f.frame_report);
    return doc;
}

}  // namespace dv::session
