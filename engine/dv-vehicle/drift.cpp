#include "dv-vehicle/drift.hpp"

#include "dv-core/i18n.hpp"
#include "dv-core/num.hpp"
#include "dv-vehicle/maths.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dv::vehicle {

namespace {

constexpr double kBankAfter = 1.6;     // seconds without style before a drift is banked
constexpr double kLoseImpact = 7.0;    // m/s
constexpr double kNearRadius = 10.0;   // m: passes are tracked within this
constexpr double kDisplayStep = 1.0 / 60.0;

std::int64_t round_i64(double v) { return saturating_cast<std::int64_t>(std::round(v)); }

}  // namespace

std::string format_grouped(std::int64_t n) {
    const char sep = core::current_language() == "en" ? ',' : '.';
    // The magnitude as unsigned, so that the smallest i64 has one too.
    std::uint64_t m = n < 0 ? 0 - std::uint64_t(n) : std::uint64_t(n);
    std::string digits = std::to_string(m);
    std::string out;
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        out.push_back(sep);
        out.append(digits, i, 3);
    }
    return n < 0 ? "-" + out : out;
}

DriftScorer DriftScorer::make(std::uint64_t seed, std::int64_t best) {
    DriftScorer s;
    s.rng = core::Pcg32::from_seed(seed);
    s.best = best;
    return s;
}

void DriftScorer::reset() {
    events.emplace_back(drift_event::Lost{});
    points = 0.0;
    multiplier = 1;
    lost = false;
    idle_time = drift_time = flash = fly_time = label_time = 0.0;
    banked_total = bonus_total = 0;
}

void DriftScorer::add_bonus(const std::string& text, std::int64_t pts) {
    bonus_total += pts;
    events.emplace_back(drift_event::Bonus{text, text + " +" + format_grouped(pts), pts});
}

std::vector<DriftEvent> DriftScorer::step(double dt, Vehicle& v, std::span<const NearbyCar> nearby, bool active) {
    if (active) {
        const bool bike = v.rider_pose.has_value();
        const bool riding = v.fall_timer < 0.0;
        const double speed = vehicle::hypot(v.vx, v.vz);
        bool styling;
        double angle;
        if (bike) {
            styling = riding && (v.wheelie > 0.15 || std::fabs(v.lean_display) > 0.16);
            angle = std::max(std::fabs(v.lean_display), v.wheelie);
            label = v.wheelie > 0.15 ? "drift.wheelie" : "drift.corner";
        } else {
            styling = v.drift_latched;
            angle = v.drift_angle;
            label.reset();
        }
        const double style = std::min(std::max(angle, 0.0), 0.8);
        if (styling && speed > (bike ? 2.0 : 7.0) && !v.airborne) {
            const double gain = multiplier * 57.3 * style * speed * dt * 0.9;
            points += gain;
            events.emplace_back(drift_event::Tick{gain});
            drift_time += dt;
            idle_time = 0.0;
            if (multiplier <= 4 && drift_time > 2.2 * multiplier) {
                ++multiplier;
                flash = 0.4;
            }
            v.refill_boost((style + 0.5) * 0.09 * dt);
        } else if (points > 0.0) {
            idle_time += dt;
            if (idle_time > kBankAfter) {
                events.emplace_back(drift_event::Banked{});
                const std::int64_t e = round_i64(points);
                banked_total += e;
                last_banked = e;
                if (e > best) {
                    best = e;
                    events.emplace_back(drift_event::NewBest{e});
                }
                std::string key;
                if (bike) {
                    key = "drift.rode";
                } else {
                    static constexpr std::pair<std::int64_t, std::pair<int, int>> kBands[] = {
                        {15000, {0, 2}}, {6000, {2, 3}}, {2500, {5, 3}}, {INT64_MIN, {8, 3}}};
                    for (const auto& [floor, band] : kBands) {
                        if (e >= floor) {
                            key = "drift.praise." + std::to_string(band.first + int(rng.below(std::uint32_t(band.second))));
                            break;
                        }
                    }
                }
                if (e > 799) events.emplace_back(drift_event::Message{core::i18n_text(key) + " +" + format_grouped(e), 1500});
                lost = false;
                label_time = 1.1;
                points = 0.0;
                multiplier = 1;
                idle_time = drift_time = 0.0;
            }
        }
        if (points > 0.0 && (v.impact_speed > kLoseImpact || (bike && !riding))) {
            events.emplace_back(drift_event::Lost{});
            events.emplace_back(drift_event::Message{core::i18n_text(bike ? "drift.lostRide" : "drift.lostDrift"), 1200});
            lost = true;
            label_time = 0.9;
            points = 0.0;
            multiplier = 1;
            idle_time = drift_time = 0.0;
        }

        if (speed >= (bike ? 5.0 : 19.0) && !v.airborne && !(bike && !riding)) {
            const double ux = v.vx / speed, uz = v.vz / speed;
            for (const NearbyCar& c : nearby) {
                const double dx = c.x - v.x, dz = c.z - v.z;
                if (vehicle::hypot(dx, dz) > kNearRadius) {
                    near_cars.erase(c.id);
                    continue;
                }
                const double a = ux * dx + uz * dz;
                const double g = std::fabs(dx * uz - dz * ux);
                auto it = near_cars.find(c.id);
                if (std::fabs(a) < 3.0 && g < 4.6) {
                    const bool touched = v.impact_speed > 1.5;
                    if (it == near_cars.end()) {
                        near_cars.emplace(c.id, NearPass{touched, g});
                    } else {
                        it->second.touched = it->second.touched || touched;
                        it->second.min_gap = std::min(it->second.min_gap, g);
                    }
                } else if (it != near_cars.end() && a < -3.0) {
                    const NearPass pass = it->second;
                    near_cars.erase(it);
                    const double rel = vehicle::hypot(v.vx - c.vx, v.vz - c.vz);
                    if (!pass.touched && pass.min_gap <= 3.4 && pass.min_gap >= (bike ? 1.35 : 1.9) &&
                        rel >= (bike ? 4.0 : 8.0)) {
                        const bool oncoming = c.vx * ux + c.vz * uz < -3.0;
                        const double base = (std::min((3.4 - pass.min_gap) / 1.4, 1.0) * 250.0 + 100.0) * speed / 25.0 *
                                            (oncoming ? 2.0 : 1.0);
                        const std::int64_t pts = 10 * round_i64(base / 10.0);
                        v.refill_boost(oncoming ? 0.16 : 0.1);
                        add_bonus(core::i18n_text(oncoming ? "drift.oncoming" : "drift.closeShave"), pts);
                    }
                }
            }
            std::erase_if(near_cars, [&](const auto& entry) {
                return std::none_of(nearby.begin(), nearby.end(), [&](const NearbyCar& c) { return c.id == entry.first; });
            });
        }

        if (v.airborne && !v.sway_off) {
            fly_time += dt;
        } else {
            if (fly_time > 0.55 && !v.sway_off && v.contacts >= 2) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.1f", fly_time);
                std::string seconds = buf;
                if (core::current_language() != "en") std::replace(seconds.begin(), seconds.end(), '.', ',');
                add_bonus(core::i18n_format_key_positional("drift.flying", {seconds}), 10 * round_i64(40.0 * fly_time));
                v.refill_boost(std::min(0.1 * fly_time, 0.25));
            }
            if (v.contacts >= 2 || v.sway_off) fly_time = 0.0;
        }
        flash = std::max(flash - kDisplayStep, 0.0);
        if (label_time > 0.0) {
            label_time -= kDisplayStep;
            if (label_time <= 0.0) lost = false;
        }
    }
    std::vector<DriftEvent> out;
    out.swap(events);
    return out;
}

DriftHud DriftScorer::hud(bool shown) const {
    DriftHud h;
    std::vector<std::string> parts;
    if (banked_total != 0) parts.push_back(core::i18n_format_key_positional("drift.total", {format_grouped(banked_total)}));
    if (bonus_total != 0) parts.push_back(core::i18n_format_key_positional("drift.stunts", {format_grouped(bonus_total)}));
    for (std::size_t i = 0; i < parts.size(); ++i) h.details_text += (i ? " · " : "") + parts[i];
    h.score_text = format_grouped(points > 0.0 ? round_i64(points) : last_banked.value_or(0));
    h.multiplier_text = "×" + std::to_string(multiplier);
    if (points > 0.0) {
        h.label_text = core::i18n_text(label ? *label : "drift.label");
    } else {
        h.label_text = core::i18n_text(lost ? "drift.lost" : "drift.banked");
    }
    h.visible = label_time > 0.0 || points > 0.0;
    h.flash = flash > 0.0;
    h.shown = shown;
    h.banked = label_time > 0.0 && !lost;
    h.lost = lost;
    return h;
}

}  // namespace dv::vehicle
