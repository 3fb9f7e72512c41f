#pragma once
// Small functions the renderer hands to the frame, the streaming and the play session.
#include "dv-data/poi_pack.hpp"
#include "dv-gpu/gpu.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dv::render {

using Mat4 = std::array<float, 16>;  // column-major

// The screen rectangle of a box: bounds of its eight corners in texture space.
std::array<float, 4> box_screen_rect(const Mat4& m, const std::array<float, 3>& lo, const std::array<float, 3>& hi);
bool frustum_contains_box(const std::array<float, 3>& lo, const std::array<float, 3>& hi, const Mat4& m);
bool sphere_visible(const Mat4& m, const std::array<float, 3>& centre, float radius);
void push_box_rect(std::vector<std::pair<std::array<float, 4>, std::uint64_t>>& out, const Mat4& m, std::uint64_t value,
                   const std::array<float, 3>& lo, const std::array<float, 3>& hi);

struct SkidStrip {
    std::uint32_t id = 0;
    float time = 0.0f;
};
bool skid_recent(const std::vector<SkidStrip>& strips, float time, std::uint32_t id);
float table_at(const std::array<float, 16>& table, std::uint8_t index);
bool far_chunk_resident(const std::map<std::string, bool>& resident, std::string_view name);
std::array<float, 6> flavour_distances(std::uint8_t level, float factor);

struct PoiGrid {
    std::vector<std::uint32_t> far;
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>> cells;
    float max_draw_distance = 270.0f;
};
PoiGrid build_poi_grid(const std::vector<data::PoiItem>& points);

struct ShadowBatch {
    gpu::RenderBundle bundle;
    std::uint32_t draws = 0;
    std::uint64_t triangles = 0;
    std::string pass;
};
void draw_shadow_batch(gpu::RenderPassEncoder& pass, std::uint32_t& draws, std::uint64_t& triangles, int cascade,
                       const ShadowBatch& batch);

}  // namespace dv::render
