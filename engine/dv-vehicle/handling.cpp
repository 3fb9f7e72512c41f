#include "dv-vehicle/handling.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::vehicle {

namespace handling_rows {
const Handling harvester{14000, 1.8, 25.0 / 3.6, 0.9, 5, 0.55, 0};
const Handling tractor{9000, 4, 12.8, 0.95, 7, 0.45, 0.15};
const Handling police{1550, 16, 82, 3.2, 21, 1.25, 0};
const Handling suv{1750, 8.2, 56, 1.42, 11.5, 1.0, 0};
const Handling van{2100, 7, 55.5, 1.3, 10.5, 0.8, 0.6};
const Handling estate{1500, 8.6, 59, 1.5, 12, 1.0, 0};
const Handling hatch{1300, 9, 59, 1.55, 12, 1.0, 0};
const Handling sedan{1450, 8.8, 61, 1.5, 12, 1.0, 0};
const Handling sport{1450, 10.5, 70, 1.6, 12.5, 1.0, 0};
const Handling polo{1250, 8.8, 57, 1.55, 12, 1.0, 0};
}  // namespace handling_rows

namespace {

bool contains_any(std::string_view id, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words) {
        if (id.find(w) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

std::optional<Handling> two_wheeler_handling(std::string_view id) {
    struct Row {
        std::string_view id;
        Handling h;
    };
    static const Row rows[] = {
        {"brommer", {130, 5.2, 55.0 / 3.6, 1.1, 7, 1.0, 0}},
        {"brommer_sport", {135, 7.2, 88.0 / 3.6, 1.1, 8, 1.0, 0}},
        {"brommer_manual", {135, 7.2, 88.0 / 3.6, 1.1, 8, 1.0, 0}},
        {"bicycle", {90, 2.5, 28.0 / 3.6, 1.1, 6, 1.0, 0}},
        {"police_motor", {260, 23, 94, 3.7, 24, 1.0, 0}},
        {"motocross_125", {104, 13, 33, 1.45, 14, 1.15, 0}},
        {"motocross_250", {108, 15, 38, 1.5, 15, 1.15, 0}},
        {"motocross_450", {112, 17.5, 45, 1.55, 16, 1.18, 0}},
        {"motocross", {112, 17.5, 45, 1.55, 16, 1.18, 0}},
        {"opa_enduro", {118, 11.5, 30, 1.4, 12, 1.1, 0}},
    };
    for (const Row& r : rows) {
        if (r.id == id) return r.h;
    }
    return std::nullopt;
}

Handling base_handling(const VehicleSpec& spec, std::string_view id) {
    using namespace handling_rows;
    if (spec.twoWheeler) return two_wheeler_handling(id).value_or(hatch);
    if (spec.harvester) return harvester;
    if (spec.tractor) return tractor;
    if (spec.is_police()) return police;
    if (spec.tuning) {
        const std::string& t = *spec.tuning;
        if (t == "suv") return suv;
        if (t == "van") return van;
        if (t == "estate") return estate;
        if (t == "hatch") return hatch;
        if (t == "sedan") return sedan;
        if (t == "sport") return sport;
    }
    if (contains_any(id, {"polo"})) return polo;
    if (spec.rear && *spec.rear == "van") return van;
    if (contains_any(id, {"van", "transporter", "crafter", "vito"})) return van;
    if (contains_any(id, {"x1", "enyaq", "kuga", "suv"})) return suv;
    if (contains_any(id, {"gti", "bmw"})) return sport;
    if (contains_any(id, {"estate", "touring", "variant", "touran"})) return estate;
    if (contains_any(id, {"sedan", "octavia"})) return sedan;
    return hatch;
}

CarUpgrades clamp_upgrade_levels(CarUpgrades u) {
    CarUpgrades out = 0;
    for (int i = 0; i < 5; ++i) {
        const std::uint64_t level = std::min<std::uint64_t>((u >> (8 * i)) & 0xff, 3);
        out |= level << (8 * i);
    }
    return out;
}

UpgradeLevels upgrade_levels(CarUpgrades u) {
    const CarUpgrades c = clamp_upgrade_levels(u);
    return UpgradeLevels{std::uint8_t(c & 0xff), std::uint8_t((c >> 8) & 0xff), std::uint8_t((c >> 16) & 0xff),
                         std::uint8_t((c >> 24) & 0xff), std::uint8_t((c >> 32) & 0xff)};
}

Handling Handling::with_upgrades(std::uint64_t upgrades) const {
    const UpgradeLevels l = upgrade_levels(upgrades);
    const double E = l.engine, T = l.tyres, S = l.suspension, W = l.weight;
    Handling h = *this;
    h.mass = mass * (1.0 - 0.04 * W);
    h.accel = accel * (1.0 + 0.07 * E + 0.03 * W);
    h.top_speed = top_speed * (1.0 + 0.04 * E);
    h.grip = grip * (1.0 + 0.05 * T);
    h.steer_rate = (steer_rate == 0.0 ? 1.0 : steer_rate) * (1.0 + 0.025 * S);
    return h;
}

BodySway BodySway::for_handling(const Handling& h) {
    BodySway s;
    if (h.mass > 2000.0) {
        s.freq = 1.8, s.damping = 0.62, s.roll_gain = 0.038, s.pitch_gain = 0.045;
    } else if (h.top_speed >= 68.0) {
        s.freq = 2.7, s.damping = 0.72, s.roll_gain = 0.021, s.pitch_gain = 0.025;
    } else {
        s.freq = 2.2, s.damping = 0.62, s.roll_gain = 0.03, s.pitch_gain = 0.036;
    }
    return s;
}

void BodySway::step(double dt, double lat, double lon, double vert) {
    if (!(dt > 0.0)) return;
    const double h = std::min(dt, 0.1);
    const int n = int(std::ceil(120.0 * h));
    if (n <= 0) return;
    const double sub = h / n;
    const double roll_target = std::clamp(lat / 9.81 * roll_gain, -0.085, 0.085);
    const double pitch_target = std::clamp(lon / -9.81 * pitch_gain, -0.065, 0.065);
    const double w = 2.0 * std::numbers::pi * freq;
    const double c = 2.0 * damping * w;
    for (int i = 0; i < n; ++i) {
        roll_rate += ((roll_target - roll) * w * w - c * roll_rate) * sub;
        pitch_rate += ((pitch_target - pitch) * w * w - c * pitch_rate) * sub;
        heave_rate += (-heave * w * w - c * heave_rate - 0.3 * vert) * sub;
        roll = std::clamp(roll + roll_rate * sub, -0.1, 0.1);
        pitch = std::clamp(pitch + pitch_rate * sub, -0.08, 0.08);
        heave = std::clamp(heave + heave_rate * sub, -0.055, 0.05);
    }
}

void BodySway::feed_speed_heading(double dt, double speed, double heading) {
    if (dt > 0.0 && primed) {
        const double d = heading - last_heading;
        const double turn = std::atan2(std::sin(d), std::cos(d));
        step(dt, turn * speed / dt, (speed - last_speed) / dt, 0.0);
    }
    last_speed = speed;
    last_heading = heading;
    primed = true;
}

}  // namespace dv::vehicle
