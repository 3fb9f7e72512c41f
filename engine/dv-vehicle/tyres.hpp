#pragma once
// Tyre health and flats: punctured from outside, shredding while driven on, and making the car
// weaker to drive (response, pull, wobble and a falling speed cap).
#include "dv-vehicle/drive_input.hpp"

#include <array>
#include <cstdint>

namespace dv::vehicle {

struct TyreState {
    // 1 new, 0 gone; 0 and 1 front, 2 and 3 rear; 0 and 2 on one side.
    std::array<double, 4> health{1.0, 1.0, 1.0, 1.0};
    double flat_time = 0.0;  // seconds driven with a flat; the wobble's phase
    std::array<std::uint8_t, 4> flat{};

    static TyreState fresh() { return TyreState{}; }
    bool is_pristine() const;
    bool has_damage() const;
    std::uint32_t worn_count() const;
    std::array<bool, 4> puncture(std::array<bool, 4> mask);
    void roll(double dt);
    double wobble(double speed) const;
    double pull() const;
    void apply(double top, Motion& motion, const DriveInput& in, double dt) const;
    double rim_level(double speed) const;
    double spark_level(double speed) const;
};

double weighted_damage_sum(const std::array<double, 4>& health, const std::array<double, 4>& a,
                           const std::array<double, 4>& b, double start);

}  // namespace dv::vehicle
