#include "dv-render/callbacks.hpp"

#include "dv-core/num.hpp"
#include "dv-render/switches.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dv::render {

namespace {

std::array<float, 4> transform(const Mat4& m, float x, float y, float z) {
    std::array<float, 4> r{};
    for (int i = 0; i < 4; ++i) r[i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
    return r;
}

}  // namespace

std::array<float, 4> box_screen_rect(const Mat4& m, const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    float u0 = INFINITY, v0 = INFINITY, u1 = -INFINITY, v1 = -INFINITY;
    for (int c = 0; c < 8; ++c) {
        const auto p = transform(m, c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2]);
        const float x = p[0] / p[3], y = p[1] / p[3];
        const float u = x / 2 + 0.5f, v = 0.5f - y / 2;
        u0 = std::min(u0, u);
        u1 = std::max(u1, u);
        v0 = std::min(v0, v);
        v1 = std::max(v1, v);
    }
    return {u0, v0, u1, v1};
}

bool frustum_contains_box(const std::array<float, 3>& lo, const std::array<float, 3>& hi, const Mat4& m) {
    // Each clip plane row combination; the box is outside when all corners fail one plane.
    auto row = [&](int i) { return std::array<float, 4>{m[i], m[4 + i], m[8 + i], m[12 + i]}; };
    const auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    std::array<std::array<float, 4>, 6> planes;
    for (int k = 0; k < 4; ++k) {
        planes[0][k] = r3[k] + r0[k];
        planes[1][k] = r3[k] - r0[k];
        planes[2][k] = r3[k] + r1[k];
        planes[3][k] = r3[k] - r1[k];
        planes[4][k] = r2[k];
        planes[5][k] = r3[k] - r2[k];
    }
    for (const auto& p : planes) {
        const float x = p[0] >= 0 ? hi[0] : lo[0];
        const float y = p[1] >= 0 ? hi[1] : lo[1];
        const float z = p[2] >= 0 ? hi[2] : lo[2];
        if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0) return false;
    }
    return true;
}

bool sphere_visible(const Mat4& m, const std::array<float, 3>& c, float r) {
    return frustum_contains_box({c[0] - r, c[1] - r, c[2] - r}, {c[0] + r, c[1] + r, c[2] + r}, m);
}

void push_box_rect(std::vector<std::pair<std::array<float, 4>, std::uint64_t>>& out, const Mat4& m, std::uint64_t value,
                   const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    out.emplace_back(box_screen_rect(m, lo, hi), value);
}

bool skid_recent(const std::vector<SkidStrip>& strips, float time, std::uint32_t id) {
    for (const SkidStrip& s : strips)
        if (s.id == id) return s.time <= time && time < s.time + 0.5f;
    return false;
}

float table_at(const std::array<float, 16>& table, std::uint8_t index) { return table[std::min<std::uint8_t>(index, 15)]; }

bool far_chunk_resident(const std::map<std::string, bool>& resident, std::string_view name) {
    return name.starts_with("far/") && resident.contains(std::string(name.substr(4)));
}

std::array<float, 6> flavour_distances(std::uint8_t level, float factor) {
    struct Row {
        float s, a, b, c, d;
    };
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr Row rows[4] = {{0.55f, 28, 110, 40, 20}, {0.8f, 38, 200, 70, 40}, {1.0f, 45, inf, inf, 70},
                             {1.2f, 65, inf, inf, 70}};
    const Row& r = rows[std::min<std::uint8_t>(level, 3)];
    const float f = std::clamp(factor, 0.25f, 1.0f);
    return {f * r.s, f * r.a, f * r.b, f * r.c, f * r.d, r.s};
}

PoiGrid build_poi_grid(const std::vector<data::PoiItem>& points) {
    PoiGrid g;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const data::PoiItem& p = points[i];
        const float d = p.draw_distance();
        if (d > 500.0f || (p.kind >= 20 && p.kind <= 33)) {
            g.far.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        const auto cx = dv::saturating_cast<std::int32_t>(std::floor(p.x / 64.0));
        const auto cz = dv::saturating_cast<std::int32_t>(std::floor(p.z / 64.0));
        g.cells[{cx, cz}].push_back(static_cast<std::uint32_t>(i));
        g.max_draw_distance = std::max(g.max_draw_distance, d);
    }
    return g;
}

void draw_shadow_batch(gpu::RenderPassEncoder& pass, std::uint32_t& draws, std::uint64_t& triangles, int cascade,
                       const ShadowBatch& batch) {
    if (!batch.bundle) return;
    pass.execute_bundles(std::span(&batch.bundle, 1));
    draws += batch.draws;
    triangles += batch.triangles;
    if (pass_times()) bench_mark_add(std::string("sun/") + (cascade == 1 ? "far" : "near") + "/" + batch.pass, batch.triangles);
}

}  // namespace dv::render
