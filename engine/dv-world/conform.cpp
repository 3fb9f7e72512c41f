#include "dv-world/conform.hpp"

#include "dv-world/road_class.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace dv::world {

std::vector<CorridorSegment> collect_road_profile_segments(const data::MapData& map, const Bridges& bridges) {
    std::vector<CorridorSegment> out;
    const std::uint64_t nodes = map.nodes.size() / 2;
    for (std::uint32_t r = 0; r < map.roads.size(); ++r) {
        const data::Road& road = map.roads[r];
        if (road.b) continue;
        const double reach = road.w * 0.5 + (is_car_road_kind(road.c) && road.c != "service" ? 2.1 : 0.3);
        for (std::size_t i = 0; i + 1 < road.n.size(); ++i) {
            if (road.n[i] >= nodes || road.n[i + 1] >= nodes) continue;
            CorridorSegment s;
            s.x1 = map.nodes[2 * road.n[i]];
            s.z1 = map.nodes[2 * road.n[i] + 1];
            s.x2 = map.nodes[2 * road.n[i + 1]];
            s.z2 = map.nodes[2 * road.n[i + 1] + 1];
            s.reach = reach;
            s.approach = bridges.approach_end_near(r, s.x1, s.z1, s.x2, s.z2);
            out.push_back(s);
        }
    }
    return out;
}

void conform_to_roads(HeightGrid& grid, const std::vector<CorridorSegment>& segments) {
    core::SliceBudget budget;
    conform_to_roads(grid, segments, budget).run();
}

core::Task<> conform_to_roads(HeightGrid& grid, std::vector<CorridorSegment> segments, core::SliceBudget& budget) {
    if (!grid.present || grid.conformed) co_return;
    grid.conformed = true;
    const std::uint64_t cols = grid.cols;
    if (cols < 2) co_return;
    const std::uint64_t rows = grid.heights->size() / cols;
    const std::size_t N = cols * rows;
    const SharedHeights unconformed = grid.heights;
    std::vector<float> best(N, std::numeric_limits<float>::infinity());
    std::vector<std::uint8_t> ramp_cell(N, 0);
    std::vector<float> target(N, 0.0f);
    std::vector<double> samples;
    samples.reserve(16);
    const double cell = grid.cell;
    for (const CorridorSegment& s : segments) {
        const double dx = s.x2 - s.x1, dz = s.z2 - s.z1;
        double L = std::hypot(dx, dz);
        if (L == 0.0) L = 1.0;
        const double ux = dx / L, uz = dz / L;
        const double R = s.reach + cell;
        const double ilo = std::max(0.0, std::floor((std::min(s.x1, s.x2) - R - grid.x0) / cell));
        const double ihi = std::min(std::ceil((std::max(s.x1, s.x2) + R - grid.x0) / cell), static_cast<double>(cols) - 1.0);
        const double jlo = std::max(0.0, std::floor((std::min(s.z1, s.z2) - R - grid.z0) / cell));
        const double jhi = std::min(std::ceil((std::max(s.z1, s.z2) + R - grid.z0) / cell), static_cast<double>(rows) - 1.0);
        if (!(ihi >= 0.0) || !(jhi >= 0.0) || !(ilo <= ihi) || !(jlo <= jhi)) continue;
        for (auto j = static_cast<std::uint64_t>(jlo); j <= static_cast<std::uint64_t>(jhi); ++j) {
            // A row of a long diagonal segment's box is dozens of cells with a dozen samples each,
            // so a clock read per row is cheap beside it.
            co_await budget.checkpoint();
            for (auto i = static_cast<std::uint64_t>(ilo); i <= static_cast<std::uint64_t>(ihi); ++i) {
                const double x = grid.x0 + static_cast<double>(i) * cell, z = grid.z0 + static_cast<double>(j) * cell;
                const std::uint64_t k = i + cols * j;
                const double t = std::clamp(((x - s.x1) * dx + (z - s.z1) * dz) / (L * L), 0.0, 1.0);
                const double px = s.x1 + dx * t, pz = s.z1 + dz * t;
                const double d = std::hypot(x - px, z - pz);
                if (d > R) continue;
                double ahead = -std::numeric_limits<double>::infinity();
                if (s.approach) {
                    ahead = (x - s.approach->x) * s.approach->dir_x + (z - s.approach->z) * s.approach->dir_z;
                    if (ahead > 8.0) continue;
                }
                const double score = ahead > -20.0 ? d - 6.0 : d;
                if (score >= best[k]) continue;
                if (ahead > -20.0) {
                    if (!s.approach) throw std::logic_error("ahead > -20 implies a cap");
                    best[k] = static_cast<float>(d - 6.0);
                    target[k] = static_cast<float>(s.approach->ground_height + ahead * s.approach->ground_grade);
                    ramp_cell[k] = 1;
                    continue;
                }
                ramp_cell[k] = 0;
                samples.clear();
                for (int step = -6; step <= 6; ++step) {
                    const double qx = px + 5.0 * step * ux, qz = pz + 5.0 * step * uz;
                    double h;
                    if (s.approach &&
                        (qx - s.approach->x) * s.approach->dir_x + (qz - s.approach->z) * s.approach->dir_z > 0.0)
                        h = s.approach->ground_height +
                            std::hypot(qx - s.approach->x, qz - s.approach->z) * s.approach->ground_grade;
                    else
                        h = sample_heights_bilinear(true, cols, cell, grid.x0, grid.z0, *unconformed, qx, qz);
                    samples.push_back(h);
                }
                std::sort(samples.begin(), samples.end());
                double sum = 0.0;
                for (std::size_t q = 3; q <= samples.size() - 3; ++q) sum += samples[q];
                best[k] = static_cast<float>(d);
                target[k] = static_cast<float>(sum / static_cast<double>(samples.size() - 5));
            }
        }
    }
    auto touched = [&](std::uint64_t k) { return best[k] < std::numeric_limits<float>::infinity(); };
    std::vector<float> other = target;
    if (cols >= 3 && rows >= 3) {
        std::vector<float>* from = &target;
        std::vector<float>* to = &other;
        for (int pass = 0; pass < 10; ++pass) {
            for (std::uint64_t j = 1; j + 1 < rows; ++j) {
                co_await budget.checkpoint();
                for (std::uint64_t i = 1; i + 1 < cols; ++i) {
                    const std::uint64_t k = i + cols * j;
                    if (!touched(k)) continue;
                    if (ramp_cell[k]) {
                        (*to)[k] = (*from)[k];
                        continue;
                    }
                    const float c = (*from)[k];
                    double sum = 2.0 * c, weight = 2.0;
                    for (int oj = -1; oj <= 1; ++oj)
                        for (int oi = -1; oi <= 1; ++oi) {
                            if (oi == 0 && oj == 0) continue;
                            const std::uint64_t n = (i + oi) + cols * (j + oj);
                            if (!touched(n) || !(std::abs((*from)[n] - c) < 1.5f)) continue;
                            sum += (*from)[n];
                            weight += 1.0;
                        }
                    (*to)[k] = static_cast<float>(sum / weight);
                }
            }
            std::swap(from, to);
        }
        // After an even number of passes the result is back in `target`.
    }
    std::vector<float>& heights = grid.heights_for_write();
    std::vector<std::uint8_t> mask(N, 0);
    for (std::uint64_t j = 0; j < rows; ++j) {
        co_await budget.checkpoint();
        for (std::uint64_t k = cols * j; k < cols * (j + 1); ++k)
            if (touched(k)) {
                heights[k] = static_cast<float>(static_cast<double>(target[k]) - 0.04);
                mask[k] = 1;
            }
    }
    grid.conform_mask = std::move(mask);
}

}  // namespace dv::world
