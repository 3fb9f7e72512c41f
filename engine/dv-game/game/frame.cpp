// The per-frame driver: placement, fixed steps, interpolation, camera and the frame's output.
#include "dv-game/game/frame.hpp"

#include "dv-audio/profiles.hpp"
#include "dv-core/frame.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"
#include "dv-core/prof.hpp"
#include "dv-game/game/game.hpp"
#include "dv-game/game/step.hpp"
#include "dv-world/world_query_adapter.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace dv::game {
namespace {

constexpr std::uint8_t kWarmFrames = 90;
constexpr std::uint64_t kWarmCookBudget = 2000;
constexpr double kOriginReach = 2000.0;
constexpr double kOriginGrid = 1024.0;
constexpr double kPlaceInterval = 0.2;
constexpr double kRoadNameRadius = 30.0;
constexpr std::size_t kCameraObstacles = 8;

float smoothstep01(float u) {
    u = std::clamp(u, 0.0f, 1.0f);
    return u * u * (3.0f - 2.0f * u);
}

physics::Vec3 physics_point(const Game& g, double x, double y, double z) {
    const auto p = vehicle::relative_position_f32(g.player.body.origin_x, g.player.body.origin_z, x, y, z);
    return {p[0], p[1], p[2]};
}

// One frame of warming at the placement point: true once its collision tiles are all cooked.
bool warm_ground(Game& g, const SpawnPose& pose) {
    auto scope = core::ProfScope::enter("g.warm_ground");
    return g.physics.cook_nearest_within_budget(physics_point(g, pose.x, pose.y, pose.z), kWarmCookBudget) == 0;
}

void place_pending(Game& g) {
    const Placement p = *g.pending_placement;
    g.pending_placement->kind = Placement::None;
    g.live = true;
    if (p.kind == Placement::Activity) {
        SpawnPose pose = g.pending_activity ? *g.pending_activity : g.spawn;
        g.pending_activity.reset();
        begin_mode(g, pose);
    } else {
        place_player(g, p.pose.x, p.pose.z, p.pose.heading, true, p.pose.y);
        g.ensure_streamed_now();
    }
    g.pending_placement.reset();
}

void run_placement(Game& g) {
    if (!g.pending_placement || g.pending_placement->kind == Placement::None) return;
    auto& p = *g.pending_placement;
    if (g.stream.missing_near(p.pose.x, p.pose.z, g.stream.settings.game_spawn) != 0) return;
    if (g.counters.steps != 0 && p.frames_waited < kWarmFrames) {
        ++p.frames_waited;
        if (!warm_ground(g, p.pose)) return;
    }
    place_pending(g);
}

// The height a travel puts the car at: afloat on water, on a raised deck when there is one.
double travel_height(Game& g, const TravelRequest& t) {
    if (t.speed > 0.0 && g.player.vehicle.amphibious && g.world.is_water(t.x, t.z)) return -0.65;
    const double terrain = g.world.terrain_height(t.x, t.z);
    const double support = g.world.support_height(t.x, t.z, t.height ? std::optional(*t.height + 6.0) : std::nullopt);
    if (!(support > terrain + 0.5)) return support;
    const std::array<float, 3> at{float(t.x), float(support), float(t.z)};
    ensure_ground_cooked(g, std::span(&at, 1));
    const double top = (t.height ? std::max(support, *t.height + 6.0) : support) + 4.0;
    const auto hit = g.physics.raycast(physics_point(g, t.x, top, t.z), {0.0f, -1.0f, 0.0f}, float(top - terrain + 1.0));
    if (hit.hit && hit.normal.y > 0.6f) return hit.point.y;
    return support;
}

void run_travel(Game& g) {
    if (!g.live || !g.pending_travel) return;
    const TravelRequest t = *g.pending_travel;
    if (g.stream.missing_near(t.x, t.z, g.stream.settings.game_spawn) != 0) return;
    g.pending_travel.reset();
    const bool quiet = std::exchange(g.travel_quiet, false);
    const double height = travel_height(g, t);
    place_player(g, t.x, t.z, t.heading, true, height);
    if (!quiet) {
        auto ctx = g.mode_ctx();
        g.mode->after_teleport(ctx);
    }
    auto& v = g.player.vehicle;
    v.vx = std::sin(t.heading) * t.speed;
    v.vy = 0.0;
    v.vz = std::cos(t.heading) * t.speed;
    v.speed = t.speed;
    g.physics.set_body_velocity(g.player.body.body_id, {float(v.vx), 0.0f, float(v.vz)});
    g.ensure_streamed_now();
}

void shift_origin(Game& g, double x, double z) {
    const double dx = x - g.origin.first, dz = z - g.origin.second;
    g.physics.shift_origin({float(dx), 0.0f, float(dz)});
    g.player.set_physics_origin(x, z);
    g.camera.shift_origin(x, z);
    for (auto* list : {&g.instances_prev, &g.instances_cur}) {
        for (auto& inst : *list) {
            inst.position[0] = float(inst.position[0] - dx);
            inst.position[2] = float(inst.position[2] - dz);
        }
    }
    g.mode->set_physics_origin(x, z);
    g.origin = {x, z};
    ++g.counters.origin_shifts;
}

void keep_origin_near(Game& g) {
    const auto& v = g.player.vehicle;
    if (!(std::hypot(v.x - g.origin.first, v.z - g.origin.second) > kOriginReach)) return;
    shift_origin(g, std::round(v.x / kOriginGrid) * kOriginGrid, std::round(v.z / kOriginGrid) * kOriginGrid);
}

void refresh_place_name(Game& g, float dt) {
    g.place_timer -= dt;
    if (g.place_timer > 0.0) return;
    g.place_timer = kPlaceInterval;
    if (auto text = g.mode->poll_text()) {
        g.status_text = std::move(*text);
        return;
    }
    const auto& v = g.player.vehicle;
    const world::WorldQueryAdapter query(g.world);
    const auto hit = query.nearest_road(v.x, v.z, kRoadNameRadius, std::nullopt);
    if (hit && hit->found && g.world.map && hit->road < g.world.map->roads.size()) {
        const auto& name = g.world.map->roads[hit->road].name;
        if (name && !name->empty()) {
            g.status_text = *name;
            return;
        }
    }
    // The map's own place names come with the national road ground.
    g.status_text.clear();
}

void simulate(Game& g, float dt, float sdt) {
    const auto plan = plan_steps(g.time_scale.first, dt, g.time_scale.second);
    g.time_scale.first = plan.accumulator;
    core::frame_add_sim_steps(plan.steps);
    for (std::uint32_t i = 0; i < plan.steps; ++i) {
        const bool hold = g.input_hold || g.mode->input_held();
        g.step_time_ms = g.clock_ms - double(plan.steps - 1 - i) * kStepDt * 1000.0;
        game_step(g, hold ? FrameControls{} : g.controls);
    }
    {
        auto scope = core::ProfScope::enter("g.stream");
        const auto& v = g.player.vehicle;
        g.stream.tick(dt, v.x, v.z, v.vx, v.vz, {});
        for (auto& key : g.stream.retire_step(g.world, g.physics, 1)) g.retired_chunks.push_back(std::move(key));
    }
    refresh_place_name(g, dt);
    g.weather[0] += (g.weather[1] - g.weather[0]) * std::min(1.0f, 2.0f * sdt);
}

CameraSubject blend_subjects(const CameraSubject& a, const CameraSubject& b, double t) {
    auto lerp = [t](double p, double c) { return p + (c - p) * t; };
    CameraSubject s = b;
    const double d = b.heading - a.heading;
    s.heading = a.heading + std::atan2(std::sin(d), std::cos(d)) * t;
    s.sin_heading = std::sin(s.heading);
    s.cos_heading = std::cos(s.heading);
    s.x = lerp(a.x, b.x);
    s.y = lerp(a.y, b.y);
    s.z = lerp(a.z, b.z);
    s.speed = lerp(a.speed, b.speed);
    s.vx = lerp(a.vx, b.vx);
    s.vz = lerp(a.vz, b.vz);
    s.turn = lerp(a.turn, b.turn);
    s.shake = lerp(a.shake, b.shake);
    s.impact = lerp(a.impact, b.impact);
    s.rumble = lerp(a.rumble, b.rumble);
    s.lean = lerp(a.lean, b.lean);
    s.fov_boost = lerp(a.fov_boost, b.fov_boost);
    return s;
}

void camera_phase(Game& g, std::span<const scene::VehicleInstance> drawn, float sdt) {
    const bool aboard = g.boating.aboard_position.has_value();
    if (g.live) {
        CameraSubject s = (!g.camera_subject_prev || !g.camera_subject_cur)
                              ? camera_subject(g)
                              : blend_subjects(*g.camera_subject_prev, *g.camera_subject_cur, g.step_alpha);
        if (!drawn.empty() && !aboard) {
            s.x = drawn[0].position[0] + g.origin.first;
            s.y = drawn[0].position[1];
            s.z = drawn[0].position[2] + g.origin.second;
        }
        camera_update(g.camera, sdt, s, g.world);
    } else if (g.pending_placement && g.pending_placement->kind == Placement::Activity && g.start_hold_option &&
               g.counters.steps != 0) {
        const auto& pose = g.pending_placement->pose;
        CameraSubject s;
        s.x = pose.x;
        s.y = pose.y;
        s.z = pose.z;
        s.heading = pose.heading;
        s.sin_heading = pose.sin_heading;
        s.cos_heading = pose.cos_heading;
        g.camera.snap(s);
        camera_update(g.camera, sdt, s, g.world);
    }
    if (drawn.empty() || aboard) return;
    const auto& p = drawn[0].position;
    const auto& e = g.camera.eye;
    auto dist = [](const std::array<float, 3>& a, const std::array<float, 3>& b) {
        return std::hypot(std::hypot(a[0] - b[0], a[1] - b[1]), a[2] - b[2]);
    };
    const float reach = dist(e, p) + 4.0f;
    std::vector<CameraObstacle> near;
    for (std::size_t i = 1; i < drawn.size() && near.size() < kCameraObstacles; ++i) {
        if (dist(drawn[i].position, p) <= reach || dist(drawn[i].position, e) <= 8.0f)
            near.push_back({drawn[i].rotation, drawn[i].position});
    }
    g.camera.avoid_vehicles(sdt, p, near);
}

void cover_phase(Game& g, float sdt) {
    ++g.cover_tick;
    if (g.cover_tick % 4 == 1) {
        bool covered = false;
        if (g.live) {
            const auto& v = g.player.vehicle;
            const double ex = g.camera.eye[0] + g.origin.first, ez = g.camera.eye[2] + g.origin.second;
            covered = g.mode->blocks_spot(v.x, v.z) || g.mode->blocks_spot(ex, ez);
        }
        g.cover_target = covered ? 1.0f : 0.0f;
    }
    g.cover_level += (g.cover_target - g.cover_level) * std::min(1.0f, 2.5f * sdt);
}

std::optional<scene::HudLine> pick_hud_message(std::span<const scene::HudLine> lines, bool blocked, bool chase) {
    std::optional<scene::HudLine> best;
    for (const auto& l : lines) {
        const bool eligible = l.style == 0 || (l.style == 1 && !blocked) || (l.style == 2 && !blocked && !chase);
        if (eligible && (!best || l.style <= best->style)) best = l;
    }
    return best;
}

void build_output(Game& g, scene::FrameOutput& out) {
    auto scope = core::ProfScope::enter("g.build_frame");
    const auto& car = g.player;
    const auto& v = car.vehicle;
    g.audio_vehicles.clear();
    g.audio_sources.clear();
    if (g.live && audio::model_has_engine(g.player_model) && !g.boating.aboard_position) {
        const auto index = audio::engine_profile_index(g.player_model);
        audio::NearbyVehicle src;
        src.id = 0;
        src.rpm = float(v.engine_rpm);
        src.throttle = std::clamp(g.controls.throttle, 0.0f, 1.0f);
        src.profile = index;
        src.is_player = 1;
        const auto p = vehicle::relative_position_f32(car.body.origin_x, car.body.origin_z, v.x, v.y, v.z);
        src.position = {p[0], p[1], p[2]};
        src.velocity = {float(v.vx), float(v.vy), float(v.vz)};
        g.audio_vehicles.push_back(src);
    }
    if (g.live) {
        std::vector<audio::NearbyVehicle> units, extra;
        g.mode->collect_near_units(g.origin.first, g.origin.second, units, extra);
        g.audio_vehicles.insert(g.audio_vehicles.end(), units.begin(), units.end());
        g.audio_vehicles.insert(g.audio_vehicles.end(), extra.begin(), extra.end());
    }
    g.mode->collect_audio_sources(out.mode_sounds);

    auto& hud = out.hud;
    double speed = v.speed, rpm = v.engine_rpm;
    if (speed == g.step_motion[2] && rpm == g.step_motion[3]) {
        speed = g.step_motion[0] + (g.step_motion[2] - g.step_motion[0]) * g.step_alpha;
        rpm = g.step_motion[1] + (g.step_motion[3] - g.step_motion[1]) * g.step_alpha;
    }
    hud.speed_kmh = saturating_cast<std::uint32_t>(std::round(std::abs(speed) * 3.6));
    if (const auto tags = g.world.road_tags_at(v.x, v.z); tags && tags->sf) hud.road_surface = std::string(*tags->sf);
    hud.gear = std::min(v.gear, 9);
    hud.engine_rpm = float(rpm);
    hud.damage = float(v.damage);
    hud.gauges = {float(v.boost_gauge), float(v.boost_blend)};
    hud.nitro = float(v.boost_gauge);
    if (g.toast && g.toast->until > g.clock && !g.toast->text.empty())
        hud.lines.push_back({std::uint8_t(g.toast->text == g.stuck.hint_text ? 2 : 1), g.toast->text});
    if (auto tyres = tyre_warning(car); tyres && !tyres->empty()) hud.lines.push_back({2, std::move(*tyres)});
    hud.status = g.mode->status_text();
    if (const auto t = g.mode->target()) hud.target = scene::HudMarker{{(*t)[0], (*t)[1], (*t)[2]}, 0};
    for (const auto& m : g.mode->markers()) hud.mode_markers.push_back({{m.x, m.y, m.z}, m.kind});
    g.mode->draw_items(g.origin.first, g.origin.second, hud);
    hud.main_message = pick_hud_message(hud.lines, g.mode->blocks_activity(), g.mode->in_chase());
    if (g.stuck.hint_shown && hud.hint == 0 && g.is_free_roam_mode()) hud.hint = 4;
    hud.placing = !g.live && g.pending_placement && g.pending_placement->kind == Placement::Activity &&
                  g.start_hold_option && g.counters.steps != 0;

    out.camera.eye = g.camera.eye;
    out.camera.orientation = g.camera.orientation;
    out.camera.fov_degrees = float(g.camera.fov);
    out.camera_heading = float(g.camera.yaw);

    const float rain = g.vfx.rain.level;
    float wet = g.weather[2];
    if (!std::isnan(g.vfx.rain.wetness)) wet = std::max(wet, g.vfx.rain.wetness);
    auto& a = out.ambience;
    a.night = g.weather[0];
    a.wetness = std::sqrt(std::clamp(wet, 0.0f, 1.0f));
    a.snow = g.weather[3];
    a.fog = std::max(g.weather[4], 0.22f * rain);
    a.clouds = std::max(g.weather[5], smoothstep01((rain - 0.05f) / 0.4f));
    a.rain = rain;
    a.cover = g.cover_level;
}

}  // namespace

scene::FrameOutput game_frame(Game& g, float dt, const ViewPose& view, FrameControls controls) {
    core::CategoryScope category(core::MemCategory::ActivitiesCameras);
    ++g.counters.frames;
    g.controls = controls;
    const float dte = std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
    auto frame_scope = core::ProfScope::enter("g.frame");

    if (g.national_target) throw std::logic_error("game_frame: the national map swap is not built");
    run_placement(g);
    run_travel(g);

    g.camera_shot.eye = {float(g.origin.first + view.position[0]), view.position[1],
                         float(g.origin.second + view.position[2])};
    g.camera_shot.direction = view.forward;
    g.camera_shot.fov = view.fov;
    g.camera_shot.aspect = view.aspect;

    keep_origin_near(g);
    if (!g.clock_from_host) g.clock_ms += double(dte) * 1000.0;
    g.step_time_ms = g.clock_ms;

    const float sdt = std::min(1.0f / 12.0f, dte) * g.time_scale.second;
    if (g.live && !g.paused && !g.clip_active()) simulate(g, dte, sdt);

    core::frame_phase_enter(core::FramePhase::Interpolate);
    g.scan_toasts();
    g.step_alpha = std::clamp(g.time_scale.first / kTick, 0.0f, 1.0f);
    g.mode->set_night(g.weather[0]);

    scene::FrameOutput out;
    out.vehicles = interpolate_instances(g.instances_prev, g.instances_cur, g.step_alpha);
    if (!out.vehicles.empty() && out.vehicles[0].id == 0) g.highlight = std::pair{out.vehicles[0].rotation, out.vehicles[0].position};
    else g.highlight.reset();
    g.camera.blend.reset();
    camera_phase(g, out.vehicles, sdt);
    cover_phase(g, sdt);
    build_output(g, out);
    return out;
}

}  // namespace dv::game
