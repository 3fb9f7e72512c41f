#include "dv-physics/passage.hpp"

#include <algorithm>
#include <cmath>

namespace dv::physics {

namespace {

bool in_footprint(float px, float pz, float cx, float cz, float c, float s, float half_length, float half_width) {
    const float dx = px - cx, dz = pz - cz;
    return std::fabs(dx * c + dz * s) <= half_length && std::fabs(dz * c - dx * s) <= half_width;
}

}  // namespace

void PassageFilter::set_floors(std::span<const FloorPassage> list) {
    floor_count = std::min(list.size(), kMaxFloors);
    std::copy_n(list.begin(), floor_count, floors.begin());
}

void PassageFilter::set_boxes(std::span<const PassageBox> list) {
    box_count = std::min(list.size(), kMaxBoxes);
    std::copy_n(list.begin(), box_count, boxes.begin());
}

bool PassageFilter::passage_box_contains(Vec3 p) const {
    for (std::size_t i = 0; i < box_count; ++i) {
        const PassageBox& b = boxes[i];
        if (in_footprint(p.x, p.z, b.centre.x, b.centre.z, b.axis_cos, b.axis_sin, b.half_length, b.half_width) &&
            std::fabs(p.y - b.centre.y) <= b.half_height) {
            return true;
        }
    }
    return false;
}

bool PassageFilter::passage_contains(Vec3 p) const {
    if (passage_box_contains(p)) return true;
    bool stacked_found = false;
    float highest = -INFINITY;
    for (std::size_t i = 0; i < floor_count; ++i) {
        const FloorPassage& f = floors[i];
        if (!f.stacked) continue;
        if (in_footprint(p.x, p.z, f.centre_x, f.centre_z, f.axis_cos, f.axis_sin, f.half_length, f.half_width)) {
            stacked_found = true;
            highest = std::max(highest, f.floor_height);
        }
    }
    if (stacked_found) return p.y > highest;
    bool any = false;
    for (std::size_t i = 0; i < floor_count; ++i) {
        const FloorPassage& f = floors[i];
        if (f.stacked) continue;
        if (!in_footprint(p.x, p.z, f.centre_x, f.centre_z, f.axis_cos, f.axis_sin, f.half_length, f.half_width)) {
            continue;
        }
        if (p.y <= f.floor_height) return false;
        any = true;
    }
    return any;
}

float blast_hash(std::uint32_t x) {
    x ^= x >> 15;
    x *= 0x2c1b3c6du;
    x ^= x >> 12;
    x *= 0x297a2d39u;
    const std::uint32_t r = ((x >> 8) ^ (x >> 23)) & 0xffffffu;
    return (float(r) * 0x1p-24f - 0.5f) * 2.0f;
}

}  // namespace dv::physics
