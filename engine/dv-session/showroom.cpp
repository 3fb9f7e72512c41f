#include "dv-session/showroom.hpp"

#include "dv-core/json_read.hpp"
#include "dv-session/session.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::session {

namespace {

using Vec3 = std::array<float, 3>;

// Framing: the narrow column for portrait and square views, the wide one from this aspect up.
constexpr float kWideAspect = 1.15f;
constexpr float kMinAspect = 0.2f;
constexpr float kNarrowFov = 0.6981317f;   // 40 degrees
constexpr float kWideFov = 0.41887903f;    // 24 degrees
constexpr float kNarrowSize = 1.95f;
constexpr float kWideSize = 3.9f;
constexpr float kNarrowUp = 0.42f;         // the car sits above the interface's lower panel
constexpr float kWideUp = -0.03f;
constexpr float kWideRight = 0.34f;        // beside the interface's side panel
constexpr float kMinDistance = 7.0f;
constexpr float kMaxDistance = 34.0f;
// From the target: about 35.5 degrees from +z towards +x, 9.7 degrees above the horizon.
constexpr Vec3 kViewDir{0.5726594f, 0.16918235f, 0.8021463f};
constexpr float kTargetHeight = 0.62f;
// Turntable: a slow base turn, a quick one after a car change that dies away.
constexpr float kBaseSpin = 0.1f;
constexpr float kBoostSpin = 2.2f;
constexpr float kSpinDecay = 2.6f;
constexpr float kCarHeight = -0.11f;
// The five light and weather values of the studio.
constexpr float kStudioNight = 0.72f;
constexpr float kStudioCover = 0.1f;

Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(Vec3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3 cross(Vec3 a, Vec3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 normalise(Vec3 a) {
    const float n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return n > 0.0f ? scale(a, 1.0f / n) : a;
}

// The rotation whose axes are x, y and z, as a unit quaternion (x, y, z, w).
std::array<float, 4> quat_from_axes(Vec3 x, Vec3 y, Vec3 z) {
    const float m00 = x[0], m10 = x[1], m20 = x[2];
    const float m01 = y[0], m11 = y[1], m21 = y[2];
    const float m02 = z[0], m12 = z[1], m22 = z[2];
    const float trace = m00 + m11 + m22;
    std::array<float, 4> q{};
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    return q;
}

}  // namespace

ShowroomCamera showroom_camera(float aspect, std::optional<float> pos) {
    // Not a number fails every comparison: it is treated like a zero aspect.
    const float a = aspect >= kMinAspect ? aspect : kMinAspect;
    const bool wide = a >= kWideAspect;
    const float f = wide ? kWideFov : kNarrowFov;
    const float size = wide ? kWideSize : kNarrowSize;
    const float px = wide ? pos.value_or(kWideRight) : 0.0f;
    const float py = wide ? kWideUp : kNarrowUp;
    const float t = std::tan(f / 2.0f);
    const float r = std::clamp(size / (t * a), kMinDistance, kMaxDistance);

    const Vec3 target{0.0f, kTargetHeight, 0.0f};
    Vec3 eye{kViewDir[0] * r, kViewDir[1] * r + kTargetHeight, kViewDir[2] * r};
    const Vec3 forward = normalise(sub(target, eye));
    const Vec3 right = normalise(cross(forward, Vec3{0.0f, 1.0f, 0.0f}));
    const Vec3 up = cross(right, forward);
    eye = sub(sub(eye, scale(right, px * r * t * a)), scale(up, py * r * t));
    return {f, eye, quat_from_axes(right, up, scale(forward, -1.0f)), r};
}

Turntable turn_turntable(Turntable t, float dt) {
    constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    float angle = t.angle + (kBoostSpin * t.spin + kBaseSpin) * dt;
    const float spin = t.spin * std::exp(-kSpinDecay * dt);
    if (angle > kTwoPi) angle -= kTwoPi;
    return {angle, spin};
}

scene::VehicleInstance showroom_instance(const scene::VehicleInstance& car, float angle) {
    scene::VehicleInstance v = car;
    v.rotation = {0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f)};
    v.position = {0.0f, kCarHeight, 0.0f};
    v.wheel_spin = {};
    v.suspension = {0.21f, 0.21f, 0.21f, 0.21f};
    v.tyre_inflation = {1.0f, 1.0f, 1.0f, 1.0f};
    v.steer = {0.22f, 0.22f};
    v.damage = 0.0f;
    v.roll = 0.0f;
    v.pitch = 0.0f;
    v.lift = 0.0f;
    v.signal_mode = 0;
    v.signal = 0.0f;
    v.flags = scene::VehicleFlags::BRAKE;
    return v;
}

scene::FrameOutput showroom_frame_output(const scene::FrameOutput& game_frame, const ShowroomCamera& camera,
                                         const scene::VehicleInstance& car) {
    scene::FrameOutput out = game_frame;
    out.camera.eye = camera.eye;
    out.camera.orientation = camera.orientation;
    out.camera.fov_degrees = camera.fov * (180.0f / std::numbers::pi_v<float>);
    out.ambience.night = kStudioNight;
    out.ambience.wetness = 0.0f;
    out.ambience.snow = 0.0f;
    out.ambience.rain = 0.0f;
    out.ambience.cover = kStudioCover;
    out.vehicles.assign(1, car);
    return out;
}

core::Json showroom_car_event(const std::string& car, bool ready) {
    return core::Json{{"type", "showroomCar"}, {"car", car}, {"ready", ready}};
}

std::string garage_active_car(const core::Json& garage, const std::unordered_map<std::string, std::uint16_t>& fleet) {
    if (std::optional<std::string> active = core::read_text(garage, "active"); active && fleet.contains(*active))
        return *active;
    return "pinda";
}

void Session::set_showroom(bool open) {
    showroom_open = showroom_may_open(open, started, start_machine.paused);
    const StartPhase phase = start_machine.phase();
    // Both phases are named "Paused": written directly, so no transition is recorded.
    if (phase == StartPhase::Paused || phase == StartPhase::Studio)
        start_machine.set_studio(showroom_open);
    if (!showroom_open) showroom_car.reset();
}

std::optional<scene::FrameOutput> Session::showroom_frame(const scene::FrameOutput& game_frame) {
    if (!showroom_open || start_machine.starting_up() || !game.is_live() || game_frame.vehicles.empty())
        return std::nullopt;
    const scene::VehicleInstance& car = game_frame.vehicles.front();
    // The renderer keeps no vehicle meshes of its own yet: a model counts as ready once the fleet
    // pack is loaded and the game knows the model.
    const bool ready = renderer && renderer->fleet.has_value() && car.model < game.fleet.size();
    const std::string key = garage_active_car(game.garage.doc, game.fleet_index);
    if (!showroom_car || *showroom_car != key || showroom_ready != ready) {
        ui_events.push_back(showroom_car_event(key, ready));
        showroom_car = key;
        showroom_ready = ready;
    }
    const ShowroomShown identity{car.model, car.color};
    if (showroom_seen == 0) {
        showroom_seen = 1;
        showroom_shown = identity;
    } else if (identity.model != showroom_shown.model || identity.paint != showroom_shown.paint) {
        showroom_spin = 1.0f;
        showroom_shown = identity;
    }
    const Turntable turned = turn_turntable({showroom_angle, showroom_spin}, dt);
    showroom_angle = turned.angle;
    showroom_spin = turned.spin;
    const std::optional<float> pos = showroom_pos_set != 0 ? std::optional(showroom_pos) : std::nullopt;
    return showroom_frame_output(game_frame, showroom_camera(view.aspect, pos), showroom_instance(car, showroom_angle));
}

}  // namespace dv::session
