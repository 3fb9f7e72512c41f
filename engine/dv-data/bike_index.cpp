#include "dv-data/bike.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dv::data {

namespace {

constexpr double kCell = 32.0;
constexpr std::uint64_t kMaxCells = 4096;
// Cells and cell entries are u32 arrays whose sizes come from content: one area box can claim the
// whole 4096 x 4096 grid, and a few hundred such areas fit in a few kilobytes. Their sum is counted
// in 64 bits and held to this many slots (32 MiB of u32), far more than a play area of tens of
// kilometres across needs.
constexpr std::uint64_t kMaxIndexSlots = std::uint64_t{1} << 23;
constexpr float kReach = 1.6f;

bool box_holds(const BikeArea& a, float x, float z) {
    return x >= a.box[0] && x <= a.box[2] && z >= a.box[1] && z <= a.box[3];
}

std::int64_t grid_floor(double v) { return saturating_cast<std::int64_t>(std::floor(v)); }

float segment_distance(float px, float pz, BikeVertex a, BikeVertex b) {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float l2 = dx * dx + dz * dz;
    if (l2 < 1e-9f * 1e-9f) return std::hypot(px - a.x, pz - a.z);
    const float t = std::clamp(((px - a.x) * dx + (pz - a.z) * dz) / l2, 0.0f, 1.0f);
    return std::hypot(px - (a.x + t * dx), pz - (a.z + t * dz));
}

}  // namespace

bool BikeIndex::area_contains(std::uint32_t area, float x, float z) const {
    const BikeArea& a = areas[area];
    int winding = 0;
    for (std::uint32_t k = 0; k < a.ring_count; ++k) {
        const RingSpan& r = rings[a.first_ring + k];
        for (std::uint32_t i = 0; i < r.count; ++i) {
            const BikeVertex& p = vertices[r.first + i];
            const BikeVertex& q = vertices[r.first + (i + 1) % r.count];
            if ((z < p.z) != (z < q.z)) {
                const float cross = p.x + (z - p.z) * (q.x - p.x) / (q.z - p.z);
                if (x < cross) winding += q.z > p.z ? 1 : -1;
            }
        }
    }
    return winding != 0;
}

void BikeIndex::paths_in_box(float min_x, float min_z, float max_x, float max_z, std::vector<std::uint32_t>& out) const {
    out.clear();
    if (cols == 0 || grid_min_x > max_x || grid_min_z > max_z) return;
    const std::int64_t c0 = std::max<std::int64_t>(grid_floor((min_x - grid_min_x) / kCell), 0);
    const std::int64_t c1 = grid_floor((max_x - grid_min_x) / kCell);
    const std::int64_t r0 = std::max<std::int64_t>(grid_floor((min_z - grid_min_z) / kCell), 0);
    const std::int64_t r1 = grid_floor((max_z - grid_min_z) / kCell);
    if (c0 > c1 || r0 > r1) return;
    // Both ends clamped to the grid: a box beyond the far side sees the last column or row.
    const auto last_c = static_cast<std::int64_t>(cols) - 1, last_r = static_cast<std::int64_t>(rows) - 1;
    for (std::int64_t r = std::min(r0, last_r); r <= std::min(r1, last_r); ++r)
        for (std::int64_t c = std::min(c0, last_c); c <= std::min(c1, last_c); ++c) {
            const auto cell = static_cast<std::size_t>(r * static_cast<std::int64_t>(cols) + c);
            out.insert(out.end(), cell_items.begin() + cell_starts[cell], cell_items.begin() + cell_starts[cell + 1]);
        }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

Result<BikeIndex> BikeIndex::build(std::span<const BikePack* const> packs, double cx, double cz, double radius) {
    BikeIndex idx;
    idx.origin_x = std::round(cx);
    idx.origin_z = std::round(cz);
    for (const BikePack* p : packs) {
        const auto ox = static_cast<float>(p->origin_x - idx.origin_x);
        const auto oz = static_cast<float>(p->origin_z - idx.origin_z);
        for (const BikeArea& a : p->areas) {
            const double ax = std::max(a.box[0] + p->origin_x - cx, cx - a.box[2] - p->origin_x);
            const double az = std::max(a.box[1] + p->origin_z - cz, cz - a.box[3] - p->origin_z);
            if (std::hypot(std::max(ax, 0.0), std::max(az, 0.0)) > radius) continue;
            BikeArea k = a;
            k.box = {a.box[0] + ox, a.box[1] + oz, a.box[2] + ox, a.box[3] + oz};
            k.first_ring = static_cast<std::uint32_t>(idx.rings.size());
            for (std::uint32_t r = 0; r < a.ring_count; ++r) {
                const RingSpan s = p->rings[a.first_ring + r];
                idx.rings.push_back({static_cast<std::uint32_t>(idx.vertices.size()), s.count});
                for (std::uint32_t i = 0; i < s.count; ++i) {
                    const BikeVertex v = p->vertices[s.first + i];
                    idx.vertices.push_back({v.x + ox, v.z + oz});
                    idx.edges.push_back(p->edges[s.first + i]);
                }
            }
            idx.areas.push_back(k);
        }
        for (const BikePoint& pt : p->points)
            if (std::hypot(pt.x - cx, pt.z - cz) <= radius) idx.points.push_back(pt);
    }
    if (idx.areas.empty()) return idx;

    float min_x = INFINITY, min_z = INFINITY, max_x = -INFINITY, max_z = -INFINITY;
    for (const BikeArea& a : idx.areas) {
        min_x = std::min(min_x, a.box[0]);
        min_z = std::min(min_z, a.box[1]);
        max_x = std::max(max_x, a.box[2]);
        max_z = std::max(max_z, a.box[3]);
    }
    idx.grid_min_x = min_x;
    idx.grid_min_z = min_z;
    auto span_cells = [](double span) {
        const double c = std::floor(span / kCell) + 1.0;
        return std::clamp<std::uint64_t>(saturating_cast<std::uint64_t>(c), 1, kMaxCells);
    };
    idx.cols = span_cells(max_x - idx.grid_min_x);
    idx.rows = span_cells(max_z - idx.grid_min_z);

    auto cover = [&](const BikeArea& a) {
        auto clampc = [](std::int64_t v, std::uint64_t n) { return std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(n) - 1); };
        return std::array<std::int64_t, 4>{clampc(grid_floor((a.box[0] - idx.grid_min_x) / kCell), idx.cols),
                                           clampc(grid_floor((a.box[2] - idx.grid_min_x) / kCell), idx.cols),
                                           clampc(grid_floor((a.box[1] - idx.grid_min_z) / kCell), idx.rows),
                                           clampc(grid_floor((a.box[3] - idx.grid_min_z) / kCell), idx.rows)};
    };
    const std::uint64_t cells = idx.cols * idx.rows;
    std::uint64_t entries = 0;
    for (const BikeArea& a : idx.areas) {
        const auto [c0, c1, r0, r1] = cover(a);
        entries += static_cast<std::uint64_t>(std::max<std::int64_t>(c1 - c0 + 1, 0)) *
                   static_cast<std::uint64_t>(std::max<std::int64_t>(r1 - r0 + 1, 0));
        if (cells + entries > kMaxIndexSlots)
            return fail("bike: index of " + std::to_string(idx.cols) + " x " + std::to_string(idx.rows) +
                        " cells and more than " + std::to_string(entries) + " entries is too large");
    }
    idx.cell_starts.assign(cells + 1, 0);
    for (const BikeArea& a : idx.areas) {
        const auto [c0, c1, r0, r1] = cover(a);
        for (std::int64_t r = r0; r <= r1; ++r)
            for (std::int64_t c = c0; c <= c1; ++c) ++idx.cell_starts[static_cast<std::size_t>(r) * idx.cols + static_cast<std::size_t>(c)];
    }
    std::uint32_t run = 0;
    for (auto& s : idx.cell_starts) s = std::exchange(run, run + s);
    idx.cell_items.resize(run);
    std::vector<std::uint32_t> fill(idx.cell_starts.begin(), idx.cell_starts.end() - 1);
    for (std::uint32_t i = 0; i < idx.areas.size(); ++i) {
        const auto [c0, c1, r0, r1] = cover(idx.areas[i]);
        for (std::int64_t r = r0; r <= r1; ++r)
            for (std::int64_t c = c0; c <= c1; ++c)
                idx.cell_items[fill[static_cast<std::size_t>(r) * idx.cols + static_cast<std::size_t>(c)]++] = i;
    }

    // Boundary bits: an edge with areas of its own kind of merging on both sides lies inside a
    // larger surface and is no border.
    std::vector<std::uint32_t> cand;
    auto inside_some = [&](float x, float z, std::uint8_t merge, std::vector<std::uint32_t>& c) {
        idx.paths_in_box(x, z, x, z, c);
        for (std::uint32_t j : c) {
            const BikeArea& o = idx.areas[j];
            if ((o.flags & kBikeNoMerge) == merge && box_holds(o, x, z) && idx.area_contains(j, x, z)) return true;
        }
        return false;
    };
    for (const BikeArea& a : idx.areas) {
        const std::uint8_t merge = a.flags & kBikeNoMerge;
        for (std::uint32_t k = 0; k < a.ring_count; ++k) {
            const RingSpan s = idx.rings[a.first_ring + k];
            for (std::uint32_t i = 0; i < s.count; ++i) {
                const BikeVertex p = idx.vertices[s.first + i];
                const BikeVertex q = idx.vertices[s.first + (i + 1) % s.count];
                std::uint8_t& m = idx.edges[s.first + i];
                const float dx = q.x - p.x, dz = q.z - p.z;
                const float len = std::hypot(dx, dz);
                if (!(len >= 0.0001f)) {
                    m &= static_cast<std::uint8_t>(~2u);
                    continue;
                }
                const float mx = (p.x + q.x) * 0.5f, mz = (p.z + q.z) * 0.5f;
                const float nx = -dz / len, nz = dx / len;
                const bool interior = inside_some(mx + 0.15f * nx, mz + 0.15f * nz, merge, cand) &&
                                      inside_some(mx - 0.15f * nx, mz - 0.15f * nz, merge, cand);
                if (interior) m &= static_cast<std::uint8_t>(~2u);
                else m |= 2;
            }
        }
    }
    return idx;
}

std::vector<float> BikeIndex::mean_area_heights(const std::function<double(double, double)>& terrain) const {
    std::vector<float> out;
    out.reserve(areas.size());
    for (const BikeArea& a : areas) {
        const RingSpan s = rings[a.first_ring];
        double sum = 0.0;
        for (std::uint32_t i = 0; i < s.count; ++i) {
            const BikeVertex v = vertices[s.first + i];
            sum += terrain(v.x + origin_x, v.z + origin_z);
        }
        out.push_back(s.count ? static_cast<float>(sum / s.count) : 0.0f);
    }
    return out;
}

std::optional<BikeHit> BikeIndex::path_at(double x, double z) const {
    const auto px = static_cast<float>(x - origin_x);
    const auto pz = static_cast<float>(z - origin_z);
    if (cols == 0 || grid_min_x > px || grid_min_z > pz) return std::nullopt;
    const std::int64_t c = grid_floor((px - grid_min_x) / kCell);
    const std::int64_t r = grid_floor((pz - grid_min_z) / kCell);
    if (c >= static_cast<std::int64_t>(cols) || r >= static_cast<std::int64_t>(rows)) return std::nullopt;
    const auto cell = static_cast<std::size_t>(r * static_cast<std::int64_t>(cols) + c);
    const BikeArea* best = nullptr;
    for (std::uint32_t k = cell_starts[cell]; k < cell_starts[cell + 1]; ++k) {
        const std::uint32_t i = cell_items[k];
        const BikeArea& a = areas[i];
        if ((a.flags & kBikeNoMerge) || !box_holds(a, px, pz) || !area_contains(i, px, pz)) continue;
        if (!best || bike_kind_priority(a.kind) >= bike_kind_priority(best->kind)) best = &a;
    }
    if (!best) return std::nullopt;
    return BikeHit{static_cast<float>(best->heading) / 256.0f * (2.0f * std::numbers::pi_v<float>), best->flags,
                   best->surface, best->kind};
}

void BikeIndex::paint_mask(double corner_x, double corner_z, std::uint32_t n, float cell, std::span<std::uint32_t> out,
                           MaskScratch& s) const {
    const std::size_t count = std::size_t{n} * n;
    std::fill_n(out.begin(), count, 0u);
    if (areas.empty() || n == 0) return;
    const auto ex = static_cast<float>(corner_x - origin_x);
    const auto ez = static_cast<float>(corner_z - origin_z);
    const float side = static_cast<float>(n) * cell;
    const float sx0 = ex - kReach, sx1 = ex + side + kReach, sz0 = ez - kReach, sz1 = ez + side + kReach;
    paths_in_box(sx0, sz0, sx1, sz1, s.candidates);
    if (s.candidates.empty()) return;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    s.dist.assign(count, INFINITY);
    s.fill_priority.assign(count, 0);
    s.fill_class.assign(count, 0);
    s.edge_class.assign(count, 0);
    s.fill_height.assign(count, nan);
    s.edge_height.assign(count, nan);
    const auto last = static_cast<std::int64_t>(n) - 1;
    auto col_lo = [&](float x) { return std::max<std::int64_t>(0, saturating_cast<std::int64_t>(std::ceil((x - ex) / cell - 0.5f))); };
    auto col_hi = [&](float x) { return std::min<std::int64_t>(last, saturating_cast<std::int64_t>(std::floor((x - ex) / cell - 0.5f))); };
    auto row_lo = [&](float z) { return std::max<std::int64_t>(0, saturating_cast<std::int64_t>(std::ceil((z - ez) / cell - 0.5f))); };
    auto row_hi = [&](float z) { return std::min<std::int64_t>(last, saturating_cast<std::int64_t>(std::floor((z - ez) / cell - 0.5f))); };

    for (std::uint32_t ai : s.candidates) {
        const BikeArea& a = areas[ai];
        if (a.flags & kBikeNoMerge) continue;
        if (a.box[2] < sx0 || a.box[0] > sx1 || a.box[3] < sz0 || a.box[1] > sz1) continue;
        const std::uint8_t pri = bike_kind_priority(a.kind);
        const auto cls = static_cast<std::uint8_t>(a.surface * 8 + a.kind);
        const float v = ai < area_heights.size() ? area_heights[ai] : nan;
        s.area_edges.clear();
        for (std::uint32_t k = 0; k < a.ring_count; ++k) {
            const RingSpan r = rings[a.first_ring + k];
            for (std::uint32_t i = 0; i < r.count; ++i) {
                const BikeVertex p = vertices[r.first + i];
                const BikeVertex q = vertices[r.first + (i + 1) % r.count];
                if (std::max(p.z, q.z) < sz0 || std::min(p.z, q.z) > sz1) continue;
                s.area_edges.push_back({r.first + i, r.first + (i + 1) % r.count, edges[r.first + i]});
            }
        }
        // Fill the rows whose centres lie within the area's box.
        for (std::int64_t row = 0; row <= last; ++row) {
            const float z = ez + (static_cast<float>(row) + 0.5f) * cell;
            if (z < a.box[1] || z > a.box[3]) continue;
            s.crossings.clear();
            for (const MaskEdge& e : s.area_edges) {
                const BikeVertex p = vertices[e.from];
                const BikeVertex q = vertices[e.to];
                if ((z < p.z) == (z < q.z)) continue;
                s.crossings.emplace_back(p.x + (z - p.z) * (q.x - p.x) / (q.z - p.z), q.z > p.z ? 1 : -1);
            }
            std::sort(s.crossings.begin(), s.crossings.end(),
                      [](const auto& l, const auto& r) { return l.first < r.first || (!std::isnan(l.first) && std::isnan(r.first)); });
            int sum = 0;
            for (std::size_t j = 0; j + 1 < s.crossings.size(); ++j) {
                sum += s.crossings[j].second;
                if (sum == 0) continue;
                const std::int64_t c0 = col_lo(s.crossings[j].first);
                const std::int64_t c1 = col_hi(s.crossings[j + 1].first);
                for (std::int64_t c = c0; c <= c1; ++c) {
                    const auto i = static_cast<std::size_t>(row * n + c);
                    if (s.fill_priority[i] < pri) {
                        s.fill_priority[i] = pri;
                        s.fill_class[i] = cls;
                        s.fill_height[i] = v;
                    }
                }
            }
        }
        // Distances to the border edges nearby.
        for (const MaskEdge& e : s.area_edges) {
            const std::uint8_t mark = e.marker;
            if (!(mark & 2)) continue;
            const BikeVertex p = vertices[e.from];
            const BikeVertex q = vertices[e.to];
            const std::int64_t c0 = col_lo(std::min(p.x, q.x) - kReach), c1 = col_hi(std::max(p.x, q.x) + kReach);
            const std::int64_t r0 = row_lo(std::min(p.z, q.z) - kReach), r1 = row_hi(std::max(p.z, q.z) + kReach);
            if (c1 < 0 || r1 < 0) continue;
            for (std::int64_t row = r0; row <= r1; ++row)
                for (std::int64_t c = c0; c <= c1; ++c) {
                    const float px = ex + (static_cast<float>(c) + 0.5f) * cell;
                    const float pz = ez + (static_cast<float>(row) + 0.5f) * cell;
                    const float d = segment_distance(px, pz, p, q);
                    const auto i = static_cast<std::size_t>(row * n + c);
                    if (d < s.dist[i]) {
                        s.dist[i] = d;
                        s.edge_class[i] = static_cast<std::uint8_t>(cls + ((mark & 1) ? 64 : 0));
                        s.edge_height[i] = v;
                    }
                }
        }
    }

    const BikeHeightGrid& g = height_grid;
    const bool grid = !g.heights.empty() && g.cols >= 2 && g.rows >= 2 && g.heights.size() >= g.cols * g.rows;
    for (std::size_t i = 0; i < count; ++i) {
        const float d = s.dist[i];
        const bool inside = s.fill_priority[i] > 0;
        if (!inside && !(d < kReach)) continue;
        float h;
        if (grid) {
            const float cxl = ex + (static_cast<float>(i % n) + 0.5f) * cell;
            const float czl = ez + (static_cast<float>(i / n) + 0.5f) * cell;
            const float gx = std::min(std::max((cxl - g.x0) / g.spacing, 0.0f), static_cast<float>(g.cols - 1));
            const float gz = std::min(std::max((czl - g.z0) / g.spacing, 0.0f), static_cast<float>(g.rows - 1));
            const std::uint64_t i0 = std::min<std::uint64_t>(saturating_cast<std::uint64_t>(std::floor(gx)), g.cols - 2);
            const std::uint64_t j0 = std::min<std::uint64_t>(saturating_cast<std::uint64_t>(std::floor(gz)), g.rows - 2);
            const float fx = gx - static_cast<float>(i0), fz = gz - static_cast<float>(j0);
            const std::uint64_t i1 = std::min(i0 + 1, g.cols - 1), j1 = std::min(j0 + 1, g.rows - 1);
            auto at = [&](std::uint64_t c, std::uint64_t r) { return g.heights[r * g.cols + c]; };
            const float top = at(i0, j0) + (at(i1, j0) - at(i0, j0)) * fx;
            const float bottom = at(i0, j1) + (at(i1, j1) - at(i0, j1)) * fx;
            h = top + (bottom - top) * fz;
        } else {
            h = inside ? s.fill_height[i] : s.edge_height[i];
        }
        float sd;
        std::uint8_t cls;
        if (inside) {
            sd = std::min(d, kReach) / kReach;
            cls = static_cast<std::uint8_t>(s.fill_class[i] + (d < kReach && (s.edge_class[i] & 64) ? 64 : 0));
        } else {
            sd = -d / kReach;
            cls = s.edge_class[i];
        }
        const std::uint32_t dist =
            std::isnan(sd) ? 128u
                           : static_cast<std::uint32_t>(std::clamp(std::round(sd * 127.0f) + 128.0f, 1.0f, 255.0f));
        const std::uint32_t hc =
            std::isfinite(h) ? static_cast<std::uint32_t>(std::clamp(std::round((h + 100.0f) * 10.0f), 1.0f, 65535.0f)) : 0u;
        out[i] = dist | std::uint32_t{cls} << 8 | hc << 16;
    }
}

}  // namespace dv::data
