#include "dv-session/touch_settings.hpp"

#include "dv-data/typed_read.hpp"

#include <array>
#include <cmath>

namespace dv::session {

namespace {

// An enumeration written as one of its names, nothing else.
template <class E, std::size_t N>
struct NamedKind {
    template <class In>
    static bool read(In in, E& out, const std::array<std::string_view, N>& names, std::string_view what) {
        std::string name;
        if (!in.string(name, data::Expect::of(what))) return false;
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i] == name) {
                out = static_cast<E>(i);
                return true;
            }
        }
        return in.fail("unknown variant `" + name + "`");
    }
};

constexpr std::array<std::string_view, 2> kSchemeNames = {"swipe", "buttons"};
constexpr std::array<std::string_view, 3> kFeelNames = {"low", "normal", "high"};

struct SchemeKind {
    template <class In>
    static bool read(In in, TouchScheme& out) {
        return NamedKind<TouchScheme, 2>::read(in, out, kSchemeNames, "enum TouchScheme");
    }
};

struct FeelKind {
    template <class In>
    static bool read(In in, SteerFeel& out) {
        return NamedKind<SteerFeel, 3>::read(in, out, kFeelNames, "enum SteerFeel");
    }
};

float held(float v, float fallback, float lo, float hi) {
    if (!std::isfinite(v)) v = fallback;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    return v;
}

}  // namespace

}  // namespace dv::session

namespace dv::data {

template <>
struct RecordDecl<session::TouchSettings> {
    using R = session::TouchSettings;
    static constexpr std::string_view name = "TouchSettings";
    static constexpr auto fields = std::tuple{
        field<session::SchemeKind>("scheme", &R::scheme),
        field<session::FeelKind>("steer_feel", &R::steer_feel),
        field("steer_sensitivity", &R::steer_sensitivity),
        field("speed_damping", &R::speed_damping),
        field("auto_centre", &R::auto_centre),
        field("left_handed", &R::left_handed),
        field("swipe_nitro", &R::swipe_nitro),
        field("swipe_handbrake", &R::swipe_handbrake),
        field("tap_handbrake", &R::tap_handbrake),
        field("tilt", &R::tilt),
        field("tilt_sensitivity", &R::tilt_sensitivity),
        field("tilt_lock_deg", &R::tilt_lock_deg),
        field("auto_throttle", &R::auto_throttle),
        field("haptics", &R::haptics),
        field("haptic_strength", &R::haptic_strength),
        field("nitro_per_tap", &R::nitro_per_tap),
        field("show_controls", &R::show_controls),
    };
};

template <>
struct RecordDecl<session::Onboarding> {
    using R = session::Onboarding;
    static constexpr std::string_view name = "Onboarding";
    static constexpr auto fields = std::tuple{
        field("sessions", &R::sessions), field("gas", &R::gas),
        field("brake", &R::brake),       field("steer", &R::steer),
        field("nitro", &R::nitro),       field("overlay_done", &R::overlay_done),
        field("step", &R::step),
    };
};

}  // namespace dv::data

namespace dv::session {

std::optional<TouchSettings> TouchSettings::parse(std::string_view text) {
    auto read = data::read_json_text<TouchSettings>(text);
    if (!read) return std::nullopt;
    read->sanitize();
    return *read;
}

void TouchSettings::sanitize() {
    const TouchSettings d;
    steer_sensitivity = held(steer_sensitivity, d.steer_sensitivity, 0.5f, 2.0f);
    speed_damping = held(speed_damping, d.speed_damping, 0.0f, 1.0f);
    auto_centre = held(auto_centre, d.auto_centre, 4.0f, 30.0f);
    tilt_sensitivity = held(tilt_sensitivity, d.tilt_sensitivity, 0.5f, 2.0f);
    tilt_lock_deg = held(tilt_lock_deg, d.tilt_lock_deg, 10.0f, 30.0f);
    haptic_strength = held(haptic_strength, d.haptic_strength, 0.0f, 1.0f);
}

Onboarding Onboarding::parse(std::string_view text) {
    auto read = data::read_json_text<Onboarding>(text);
    return read ? *read : Onboarding{};
}

std::string Onboarding::text() const {
    return "{\"sessions\":" + std::to_string(sessions) + ",\"gas\":" + std::to_string(gas) +
           ",\"brake\":" + std::to_string(brake) + ",\"steer\":" + std::to_string(steer) +
           ",\"nitro\":" + std::to_string(nitro) + ",\"overlay_done\":" + (overlay_done ? "true" : "false") +
           ",\"step\":" + std::to_string(step) + "}";
}

}  // namespace dv::session
