#pragma once
// Passages: openings in closed static meshes that chosen bodies may drive through. The game sets
// floor footprints and boxes every step; the world drops wall contacts that lie inside them.
#include "dv-physics/types.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace dv::physics {

struct FloorPassage {
    float centre_x = 0.0f, centre_z = 0.0f;
    float axis_cos = 1.0f, axis_sin = 0.0f;
    float half_length = 0.0f;  // along the axis
    float half_width = 0.0f;   // across it
    float floor_height = 0.0f;
    std::uint8_t stacked = 0;  // among stacked records only the highest floor counts
};

struct PassageBox {
    Vec3 centre;
    float axis_cos = 1.0f, axis_sin = 0.0f;
    float half_length = 0.0f;
    float half_height = 0.0f;
    float half_width = 0.0f;
};

struct PassageFilter {
    static constexpr std::size_t kMaxFloors = 48;
    static constexpr std::size_t kMaxBoxes = 16;

    std::array<FloorPassage, kMaxFloors> floors{};
    std::size_t floor_count = 0;
    std::array<PassageBox, kMaxBoxes> boxes{};
    std::size_t box_count = 0;

    void set_floors(std::span<const FloorPassage> list);
    void set_boxes(std::span<const PassageBox> list);
    bool empty() const { return floor_count == 0 && box_count == 0; }

    bool passage_box_contains(Vec3 p) const;
    bool passage_contains(Vec3 p) const;
};

// Wall triangles steeper than this (|normal y| at most) may be passed through.
inline constexpr float kPassageFloorNormalY = 0.55f;

// The spread hash of blasts: a value in [-1, 1) from 32 bits.
float blast_hash(std::uint32_t x);

}  // namespace dv::physics
