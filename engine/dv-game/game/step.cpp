#include "dv-game/game/step.hpp"

#include "dv-core/i18n.hpp"
#include "dv-core/num.hpp"
#include "dv-core/prof.hpp"
#include "dv-game/game/game.hpp"
#include "dv-game/ground/region.hpp"
#include "dv-world/world_query_adapter.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace dv::game {
namespace {

constexpr float kTwelfth = 1.0f / 12.0f;
constexpr std::uint32_t kMaxSteps = 5;
constexpr std::uint32_t kStaticTag = 6;
constexpr double kFollowHeight = 1.45;
constexpr double kInstanceJump2 = 625.0;  // 25 m squared: farther jumps are not swept across
constexpr double kCrashSoundSpeed = 2.0;
constexpr double kMapEndCooldown = 8.0;
constexpr std::uint32_t kInWaterToastMs = 2500, kMapEndToastMs = 4000, kStuntToastMs = 1200;
constexpr std::uint32_t kBackOnRoadToastMs = 2500, kStuckToastMs = 4000;
constexpr double kStuckSeconds = 3.0, kBelowGroundSeconds = 0.5;

// The tick's feedback to the player: water entry, the map's edge, drift scoring and the horn.
void after_step_effects(Game& g, const FrameControls& fc) {
    auto& car = g.player;
    auto& v = car.vehicle;
    if (v.water_entry) {
        if (g.counters.water_entries != UINT64_MAX) ++g.counters.water_entries;
        if (!car.two_wheeler) g.push_toast(core::i18n_text("toast.inWater"), kInWaterToastMs);
    }
    if (v.near_edge) {
        if (g.map_end_cooldown <= 0.0) g.push_toast(core::i18n_text("toast.mapEnd"), kMapEndToastMs);
        g.map_end_cooldown = kMapEndCooldown;
    } else {
        g.map_end_cooldown = std::max(g.map_end_cooldown - kStepDt, 0.0);
    }
    const bool enabled = !g.input_hold && g.mode->id() != "school";
    for (auto& e : g.drift.step(kStepDt, v, {}, enabled)) {
        if (auto* m = std::get_if<vehicle::drift_event::Message>(&e)) {
            g.push_toast(std::move(m->text), m->duration_ms);
        } else if (auto* b = std::get_if<vehicle::drift_event::Bonus>(&e)) {
            g.push_toast(b->text, kStuntToastMs);
            g.ui_events.push_back({scene::UiEvent::Score{"stunt", saturating_cast<std::int32_t>(b->points)}});
        } else if (std::holds_alternative<vehicle::drift_event::Tick>(e)) {
            g.ui_events.push_back({scene::UiEvent::Score{"drift", saturating_cast<std::int32_t>(g.drift.points)}});
        } else if (auto* n = std::get_if<vehicle::drift_event::NewBest>(&e)) {
            g.store->set(kDriftBestKey, std::to_string(n->score));
        }
    }
    g.mode->on_drift_score(g.drift.banked_total, g.drift.points);
    if (fc.flags[3] != g.last_input_byte) {
        g.last_input_byte = fc.flags[3];
        if (!g.boating.aboard_position) g.audio_requests.emplace_back(std::in_place_type<audio::request::HornHeld>, fc.flags[3] != 0);
    }
}

bool street_race(const GameMode& mode) {
    const auto id = mode.id();
    return id == "blacklist" || id == "streetrace";
}

bool amphibious_for_mode(const Game& g) {
    const auto id = g.mode->id();
    if (id == "job" || id == "gates" || street_race(*g.mode)) return g.mode->is_amphibious();
    return g.amphibious;
}

void apply_amphibious_flag(Game& g) {
    const bool a = amphibious_for_mode(g);
    g.player.vehicle.amphibious = a;
    g.mode->set_amphibious(a);
}

physics::Vec3 to_physics(const Game& g, double x, double y, double z) {
    const auto p = vehicle::relative_position_f32(g.player.body.origin_x, g.player.body.origin_z, x, y, z);
    return {p[0], p[1], p[2]};
}

// The player's contacts of the physics step, each seen from the player's side: the normal points
// from the other body toward the car. Hard hits are heard.
void player_contacts(Game& g, const world::WorldQuery& query, std::span<const physics::Contact> contacts) {
    for (const auto& c : contacts) {
        for (int side = 0; side < 2; ++side) {
            const std::uint32_t tag = side == 0 ? c.tag_a : c.tag_b;
            const std::uint32_t other_tag = side == 0 ? c.tag_b : c.tag_a;
            if (tag != 0) continue;
            // Bodies other than the static world belong to traffic and the modes, not built yet.
            if (other_tag != kStaticTag) continue;
            const physics::Vec3 n = side == 0 ? physics::Vec3{-c.normal.x, -c.normal.y, -c.normal.z} : c.normal;
            const auto r = g.player.on_contact(g.physics, query, c.point, n, c.speed, std::nullopt);
            if (r.kind != 2 && r.speed > kCrashSoundSpeed)
                g.audio_requests.emplace_back(std::in_place_type<audio::request::Crash>,
                                              audio::Vec3{r.point[0], r.point[1], r.point[2]}, float(r.speed));
        }
    }
}

}  // namespace

StepPlan plan_steps(float accumulator, float dt, float scale) {
    float x = std::min(kTwelfth, std::max(0.0f, dt)) * scale + accumulator;
    // No frame time under an endless time scale (0 x inf) is no time, not a poisoned accumulator.
    if (std::isnan(x)) x = std::isnan(accumulator) ? 0.0f : accumulator;
    const float q = std::floor(x / kTick);
    std::uint32_t n = kMaxSteps;
    if (q >= 0.0f && q < float(kMaxSteps)) n = std::uint32_t(q);
    else if (!(q >= 0.0f)) n = 0;  // a NaN or negative quotient runs nothing
    return {n, std::min(kTick, x - float(n) * kTick)};
}

vehicle::CarInput step_input(const FrameControls& c) {
    vehicle::CarInput in;
    in.throttle = c.throttle;
    in.brake = c.brake;
    in.steer = c.steer;
    in.buttons = {c.flags[0], c.flags[1], c.flags[2], c.flags[5], c.flags[6], c.flags[7], c.flags[8], c.flags[4]};
    return in;
}

double grip_factor(float weather_wet, float effects_wet, float snow) {
    float w = weather_wet;
    if (std::isnan(w) || (!std::isnan(effects_wet) && effects_wet > w)) w = effects_wet;
    const double wet = std::isnan(w) ? 0.0 : std::clamp(double(w), 0.0, 1.0);
    const double s = std::isnan(snow) ? 0.0 : std::clamp(double(snow), 0.0, 1.0);
    return std::clamp(1.0 - 0.28 * wet - 0.55 * s, 0.45, 1.0);
}

void place_player(Game& g, double x, double z, double heading, bool has_height, double height) {
    const world::WorldQueryAdapter query(g.world, g.footpaths ? &*g.footpaths : nullptr);
    g.player.teleport(g.physics, query, x, z, heading, has_height, height);
    const physics::Vec3 p[1] = {to_physics(g, x, has_height ? height : 0.0, z)};
    g.physics.ensure_tiles_default(p);
}

void respawn_at_start(ModeCtx& ctx) {
    {
        auto scope = core::ProfScope::enter("g.place_player");
        place_player(ctx.game, ctx.spawn.x, ctx.spawn.z, ctx.spawn.heading, true, ctx.spawn.y);
    }
    ctx.game.player.vehicle.damage = 0.0;
    // The traffic pool stays empty until the traffic system is in the engine: nothing to reset.
    auto scope = core::ProfScope::enter("g.traffic_reset");
}

void begin_mode(Game& g, const SpawnPose& pose) {
    g.pending_placement.reset();
    auto ctx = g.mode_ctx();
    ctx.spawn = pose;
    g.mode->start(ctx);
    g.ensure_streamed_now();
}

void ensure_ground_cooked(Game& g, std::span<const std::array<float, 3>> points) {
    std::vector<physics::Vec3> rel;
    rel.reserve(points.size());
    for (const auto& p : points) rel.push_back(to_physics(g, p[0], p[1], p[2]));
    auto scope = core::ProfScope::enter("g.ensure_cook");
    g.physics.ensure_tiles_default(rel);
}

void Game::ensure_streamed_now() {
    placement_counter = player.teleport_count;
    const auto subject = camera_subject(*this);
    camera.snap(subject);
    instances_prev.clear();
    instances_cur = build_vehicle_instances(*this);
    camera_subject_prev.reset();
    camera_subject_cur = subject;
    {
        auto scope = core::ProfScope::enter("g.ensure_now");
        const std::array<float, 3> at{float(player.vehicle.x), float(player.vehicle.y), float(player.vehicle.z)};
        ensure_ground_cooked(*this, std::span(&at, 1));
    }
    stream.set_focus(player.vehicle.x, player.vehicle.z, 0.0, 0.0, {}, stream.settings.game_view);
}

CameraSubject camera_subject(const Game& g) {
    const auto& v = g.player.vehicle;
    CameraSubject s;
    s.x = v.x;
    s.y = v.y;
    s.z = v.z;
    s.heading = v.heading;
    s.speed = v.speed;
    s.vx = v.vx;
    s.vz = v.vz;
    s.turn = v.yaw_rate;
    s.sin_heading = std::sin(v.heading);
    s.cos_heading = std::cos(v.heading);
    s.rumble = g.vfx.rumble;
    s.follow_height = kFollowHeight;
    s.length = v.shape.half_length > 0.0 ? 2.0 * v.shape.half_length : 4.1;
    s.fov_boost = v.boost_active ? 1.0 : 0.0;
    s.sliding = v.sliding;
    s.fast_fov = v.boost_active;
    s.afloat = v.afloat;
    return s;
}

std::vector<scene::VehicleInstance> build_vehicle_instances(const Game& g) {
    std::vector<scene::VehicleInstance> out;
    std::uint8_t lights = 0;
    if (g.player.vehicle.braking) lights |= scene::VehicleFlags::BRAKE;
    if (g.player.vehicle.speed < -0.5) lights |= scene::VehicleFlags::REVERSE;
    if (g.weather[0] > 0.5f) lights |= scene::VehicleFlags::LAMPS;
    out.push_back(g.player.render_instance(0, g.player_model_index(), g.player_paint, lights));
    return out;
}

std::vector<scene::VehicleInstance> interpolate_instances(std::span<const scene::VehicleInstance> prev,
                                                          std::span<const scene::VehicleInstance> cur, float t) {
    std::vector<scene::VehicleInstance> out(cur.begin(), cur.end());
    if (prev.empty()) return out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto& c = out[i];
        const scene::VehicleInstance* p = nullptr;
        if (i < prev.size() && prev[i].id == c.id) p = &prev[i];
        else {
            for (const auto& q : prev) {
                if (q.id == c.id) {
                    p = &q;
                    break;
                }
            }
        }
        if (!p) continue;
        float d2 = 0.0f;
        for (int k = 0; k < 3; ++k) d2 += (c.position[k] - p->position[k]) * (c.position[k] - p->position[k]);
        if (!(d2 < kInstanceJump2)) continue;
        auto lerp = [t](float a, float b) { return a + (b - a) * t; };
        // Rotation: the shorter arc, normalised blend when nearly equal, else slerp.
        auto b = c.rotation;
        const auto& a = p->rotation;
        float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        if (dot < 0.0f) {
            for (auto& v : b) v = -v;
            dot = -dot;
        }
        std::array<float, 4> r{};
        if (dot > 0.9999999f) {
            for (int k = 0; k < 4; ++k) r[k] = (1.0f - t) * a[k] + t * b[k];
        } else {
            const float th = std::acos(std::min(dot, 1.0f));
            const float sn = std::sin(th);
            const float wa = std::sin((1.0f - t) * th) / sn, wb = std::sin(t * th) / sn;
            for (int k = 0; k < 4; ++k) r[k] = wa * a[k] + wb * b[k];
        }
        const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
        if (len > 0.0f) for (auto& v : r) v /= len;
        c.rotation = r;
        for (int k = 0; k < 3; ++k) c.position[k] = (1.0f - t) * p->position[k] + t * c.position[k];
        for (int k = 0; k < 4; ++k) {
            const float d = std::remainder(c.wheel_spin[k] - p->wheel_spin[k], 2.0f * std::numbers::pi_v<float>);
            c.wheel_spin[k] = p->wheel_spin[k] + d * t;
            c.suspension[k] = lerp(p->suspension[k], c.suspension[k]);
            c.tyre_inflation[k] = lerp(p->tyre_inflation[k], c.tyre_inflation[k]);
            c.articulation[k] = lerp(p->articulation[k], c.articulation[k]);
        }
        for (int k = 0; k < 2; ++k) c.steer[k] = lerp(p->steer[k], c.steer[k]);
        c.roll = lerp(p->roll, c.roll);
        c.pitch = lerp(p->pitch, c.pitch);
        c.lift = lerp(p->lift, c.lift);
    }
    return out;
}

float tyre_rumble(const vehicle::Car& car) {
    const auto& v = car.vehicle;
    // Only a car on its wheels on land rumbles.
    if (v.tyres.is_pristine() || car.water.surface_mode != 0 || v.airborne || v.contacts == 0) return 0.0f;
    double sum = 0.0;
    for (const double h : v.tyres.health) sum += std::clamp((0.4 - h) / 0.4, 0.0, 1.0);
    const double damage = std::min(0.5 * sum, 1.0);
    return float(std::clamp(std::clamp((std::abs(v.speed) - 0.8) / 6.0, 0.0, 1.0) * damage, 0.0, 1.0));
}

std::optional<std::string> tyre_warning(const vehicle::Car& car) {
    const auto& t = car.vehicle.tyres;
    if (t.is_pristine()) return std::nullopt;
    const auto n = std::count_if(t.health.begin(), t.health.end(), [](double h) { return h < 0.5; });
    if (n == 4) return core::i18n_text("hud.tyresFlatAll");
    return core::i18n_format_key_positional("hud.tyresFlat", {std::to_string(std::max<long>(n, 1))});
}

bool Game::is_free_roam_mode() const {
    if (!live || boating.aboard_position) return false;
    const auto id = mode->id();
    return id == "free" || id == "free_plain";
}

void Game::put_back_on_road() {
    if (!water) return;
    const auto& v = player.vehicle;
    for (const double radius : {40.0, 150.0, 600.0, 3000.0}) {
        const auto spot = find_road_spot(world, *water, v.x, v.z, radius, v.heading, false);
        if (!spot) continue;
        place_player(*this, spot->x, spot->z, spot->heading, true, spot->height);
        ensure_streamed_now();
        push_toast(core::i18n_text("toast.backOnRoad"), kBackOnRoadToastMs);
        return;
    }
}

namespace {

// The stuck hint with its recover button, and the rescue of a car sunk below the ground.
void rescue_checks(Game& g, const FrameControls& fc, const world::WorldQuery& query) {
    auto& st = g.stuck;
    auto& v = g.player.vehicle;
    const bool recover = fc.flags[5] != 0;
    const bool recover_prev = std::exchange(st.recover_prev, recover);
    if (!g.is_free_roam_mode()) {
        st.timer = st.inside_timer = 0.0;
        st.hint_shown = false;
    } else {
        const double speed = std::abs(v.speed);
        const bool tipped = v.upside;
        if ((fc.throttle > 0.3f && speed < 1.0) || (speed < 1.0 && (fc.brake > 0.3f || tipped))) st.timer += kStepDt;
        else if (speed > 2.5) {
            st.timer = 0.0;
            st.hint_shown = false;
        }
        if (g.mode->in_chase() || g.input_blocked() || g.mode->blocks_activity()) {
            st.timer = 0.0;
            st.hint_shown = false;
        } else if (st.timer > kStuckSeconds && !st.hint_shown) {
            st.hint_shown = true;
            st.hint_text = core::i18n_text(g.touch_ui ? "toast.stuckHintTouch" : "toast.stuckHint");
            g.push_toast(st.hint_text, kStuckToastMs);
        }
        if (st.hint_shown && recover && !recover_prev && g.is_free_roam_mode()) g.put_back_on_road();
    }
    // Below ground.
    const bool watch = g.live && !g.boating.aboard_position && !g.input_blocked() && !g.mode->blocks_activity() &&
                       !g.player.in_water_return();
    if (!watch) {
        g.below_ground_timer = 0.0;
        return;
    }
    const double ground = g.world.terrain_height(v.x, v.z);
    if (v.y < ground - 1.0 && (v.y < ground - 3.0 || v.airborne)) {
        if (!std::isfinite(v.y) || g.world.is_water(v.x, v.z) || query.is_on_road(v.x, v.z, v.y)) {
            g.below_ground_timer = 0.0;
        } else {
            g.below_ground_timer += kStepDt;
            if (g.below_ground_timer > kBelowGroundSeconds) {
                g.below_ground_timer = 0.0;
                ++g.below_ground_count;
                g.put_back_on_road();
            }
        }
    } else {
        g.below_ground_timer = 0.0;
    }
}

}  // namespace

void game_step(Game& g, const FrameControls& fc) {
    auto step_scope = core::ProfScope::enter("g.step");
    g.clock += kStepDt;
    ++g.counters.steps;
    auto& car = g.player;
    const world::WorldQueryAdapter query(g.world, g.footpaths ? &*g.footpaths : nullptr);

    // Controls: the mode's autopilot, then the boat hold.
    vehicle::CarInput input = step_input(fc);
    const auto autopilot = g.mode->autopilot(g, fc.flags[4]);
    car.player_driven = autopilot ? 0 : 1;
    if (autopilot) input = {autopilot->throttle, autopilot->brake, autopilot->steer, autopilot->buttons};
    if (g.boating.aboard_position) input = {0.0, 1.0, 0.0, {1, 0, 0, 0, 0, 0, 0, 0}};

    // Player preparation.
    apply_amphibious_flag(g);
    car.vehicle.grip_factor = grip_factor(g.weather[2], g.vfx.rain.wetness, g.weather[3]);
    {
        auto scope = core::ProfScope::enter("g.player");
        car.stepped = 1;
        const auto& wall = g.physics.wall_contact();
        if (wall.present) {
            const double px = wall.point.x + g.origin.first, pz = wall.point.z + g.origin.second;
            car.wall_contact = vehicle::WallContact2{wall.normal.x, wall.normal.z, px, pz};
            car.wall_contact_full = vehicle::WallContactFull{wall.normal.x, wall.normal.y, wall.normal.z, px, wall.point.y, pz};
        } else {
            car.wall_contact.reset();
            car.wall_contact_full.reset();
        }
        car.step(g.physics, query, {}, kStepDt, input);
    }
    g.mode->set_map_view(g.camera_shot, fc);
    g.mode->set_passages({});

    {
        auto scope = core::ProfScope::enter("g.mode");
        auto ctx = g.mode_ctx();
        ctx.frame = g.counters.frames;
        ctx.start_hold = g.start_hold;
        g.mode->update(ctx, kStepDt);
        if (!g.mode->drain_events().empty()) {
            // Only activities raise mode events, and their routing to the hub is not built.
            throw std::logic_error("game_step: routing of mode events is not built");
        }
    }

    // Focus for the collision tiles: the player only while there are no racers or traffic.
    {
        auto scope = core::ProfScope::enter("g.tiles");
        const auto& v = car.vehicle;
        const physics::FocusPoint focus[1] = {{to_physics(g, v.x, v.y, v.z), {float(v.vx), float(v.vy), float(v.vz)}}};
        g.physics.set_focus_motion(focus);
    }
    {
        auto scope = core::ProfScope::enter("g.physics");
        g.physics.step(kTick);
    }
    car.after_physics(g.physics, query);
    const auto contacts = g.physics.take_events();
    player_contacts(g, query, contacts);
    {
        auto scope = core::ProfScope::enter("g.vfx");
        if (g.vfx.rain.step(kStepDt, g.clock)) g.vfx.rain_time += float(kStepDt);
    }

    {
        auto scope = core::ProfScope::enter("g.after");
        after_step_effects(g, fc);
        rescue_checks(g, fc, query);
        // A placement moved the car: no sweep from the old spot.
        if (car.teleport_count != g.placement_counter) {
            g.placement_counter = car.teleport_count;
            g.camera.snap(camera_subject(g));
            g.instances_prev.clear();
            g.camera_subject_cur.reset();
        }
        g.instances_prev = std::move(g.instances_cur);
        g.instances_cur = build_vehicle_instances(g);
        g.camera_subject_prev = std::move(g.camera_subject_cur);
        g.camera_subject_cur = camera_subject(g);
        g.step_motion = {g.step_motion[2], g.step_motion[3], car.vehicle.speed, car.vehicle.engine_rpm};
    }
}

}  // namespace dv::game
