#pragma once
// Style points: a continuous drift (or a wheelie or leaned corner on a two-wheeler) scores with
// angle, speed and a rising multiplier, banked after a pause or lost in a crash; close passes and
// air time earn bonuses. One scorer belongs to the game and is stepped once per frame.
#include "dv-core/fsm.hpp"
#include "dv-vehicle/vehicle.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace dv::vehicle {

namespace drift_event {
struct Message {
    std::string text;
    std::uint32_t duration_ms = 0;
};
struct Tick {
    double points = 0.0;
};
struct Banked {};
struct Lost {};
struct NewBest {
    std::int64_t score = 0;
};
struct Bonus {
    std::string text, display;
    std::int64_t points = 0;
};
}  // namespace drift_event

using DriftEvent = std::variant<drift_event::Message, drift_event::Tick, drift_event::Banked, drift_event::Lost,
                                drift_event::NewBest, drift_event::Bonus>;

struct NearPass {
    bool touched = false;
    double min_gap = 0.0;
};

struct NearbyCar {
    std::uint64_t id = 0;
    double x = 0.0, z = 0.0, vx = 0.0, vz = 0.0;
};

struct DriftHud {
    std::string score_text, details_text, label_text, multiplier_text;
    bool visible = false, flash = false, shown = false, banked = false, lost = false;
};

struct DriftScorer {
    std::optional<std::int64_t> last_banked;
    std::vector<DriftEvent> events;
    std::map<std::uint64_t, NearPass> near_cars;
    double points = 0.0;
    double idle_time = 0.0;
    double drift_time = 0.0;
    std::int64_t banked_total = 0;
    double flash = 0.0;
    std::int64_t bonus_total = 0;
    double fly_time = 0.0;
    double label_time = 0.0;
    std::int64_t best = 0;
    std::optional<std::string> label;
    core::Pcg32 rng;
    std::uint32_t multiplier = 1;
    bool lost = false;

    static DriftScorer make(std::uint64_t seed, std::int64_t best);
    void reset();
    std::vector<DriftEvent> step(double dt, Vehicle& vehicle, std::span<const NearbyCar> nearby, bool active);
    void add_bonus(const std::string& text, std::int64_t points);
    DriftHud hud(bool shown) const;
};

// |n| in groups of three digits, "," between them in English and "." otherwise; "-" in front.
std::string format_grouped(std::int64_t n);

}  // namespace dv::vehicle
