#include "dv-world/humps.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace dv::world {

namespace {
std::int32_t hump_cell(double v) { return saturating_cast<std::int32_t>(std::floor(v / 32.0)); }
}  // namespace

HumpIndex HumpIndex::build(const data::MapData& map) {
    HumpIndex index;
    for (std::uint32_t i = 0; i < map.humps.size(); ++i)
        index.cells[{hump_cell(map.humps[i].x), hump_cell(map.humps[i].z)}].push_back(i);
    index.humps = map.humps;
    return index;
}

std::optional<HumpAhead> HumpIndex::first_hump_ahead(double x, double z, double y, double dir_x, double dir_z,
                                                     double look_ahead) const {
    if (humps.empty()) return std::nullopt;
    // Sampled every 16 m; a look-ahead from a caller's bad state must not make millions of samples.
    const double steps = std::clamp(std::ceil(look_ahead / 16.0), 1.0, 4096.0);
    const auto n = static_cast<std::uint64_t>(std::isnan(steps) ? 1.0 : steps);
    std::unordered_set<std::uint32_t> visited;
    std::optional<HumpAhead> best;
    for (std::uint64_t i = 0; i <= n; ++i) {
        const double f = static_cast<double>(i) * look_ahead / static_cast<double>(n);
        const std::int32_t cx = hump_cell(x + dir_x * f), cz = hump_cell(z + dir_z * f);
        for (std::int64_t ox = -1; ox <= 1; ++ox)
            for (std::int64_t oz = -1; oz <= 1; ++oz) {
                auto it = cells.find({saturating_cast<std::int32_t>(cx + ox), saturating_cast<std::int32_t>(cz + oz)});
                if (it == cells.end()) continue;
                for (std::uint32_t k : it->second) {
                    if (!visited.insert(k).second) continue;
                    const data::Hump& h = humps[k];
                    if (!std::isnan(y) && !(std::abs(h.y - y) <= 3.0)) continue;
                    if (!(std::abs(h.dx * dir_x + h.dz * dir_z) >= 0.6)) continue;
                    if (!(std::abs(dir_z * (h.x - x) - dir_x * (h.z - z)) <= h.hw + 1.5)) continue;
                    const double s = (h.x - x) * dir_x + (h.z - z) * dir_z;
                    if (!(s >= -0.5 - h.l / 2.0 && s <= look_ahead + h.l / 2.0)) continue;
                    const double d = std::max(s - h.l / 2.0, 0.0);
                    if (!best || d < best->distance) best = HumpAhead{d, h.v, h.k};
                }
            }
    }
    return best;
}

double HumpIndex::speed_cap_ahead(double x, double z, double y, double dir_x, double dir_z, double look_ahead,
                                  double factor, double decel) const {
    const auto h = first_hump_ahead(x, z, y, dir_x, dir_z, look_ahead);
    if (!h) return std::numeric_limits<double>::infinity();
    return std::sqrt(std::max(h->distance - 1.5, 0.0) * 2.0 * decel + (factor * h->speed) * (factor * h->speed));
}

}  // namespace dv::world
