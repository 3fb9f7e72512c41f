#include "dv-core/num.hpp"
#include "dv-world/bridges.hpp"

#include <cmath>
#include <map>

namespace dv::world {

namespace {
std::pair<std::int64_t, std::int64_t> position_key(double x, double z) {
    return {saturating_cast<std::int64_t>(std::round(x * 10000.0)), saturating_cast<std::int64_t>(std::round(z * 10000.0))};
}
}  // namespace

core::Task<bool> apply_bridge_surfaces(Bridges& bridges, const data::MapData& map, core::SliceBudget& budget) {
    if (!map.chunked || map.bridgeSurfaces.empty()) co_return false;
    const auto& surfaces = map.bridgeSurfaces;
    std::map<std::pair<std::int64_t, std::int64_t>, std::map<std::size_t, std::pair<float, float>>> surface_at;
    std::map<std::vector<std::uint32_t>, std::size_t> surface_of_ids;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::tuple<std::size_t, std::uint64_t, std::uint64_t>> surface_of_pair;
    for (std::size_t si = 0; si < surfaces.size(); ++si) {
        co_await budget.tick();
        const auto& s = surfaces[si];
        const std::size_t m = s.x.size();
        if (s.ids.size() < 2 || s.node_k.size() != s.ids.size() || s.node_k.front() != 0) co_return false;
        if (!std::is_sorted(s.node_k.begin(), s.node_k.end())) co_return false;
        if (s.node_k.back() != (m == 0 ? 0 : m - 1)) co_return false;
        if (s.z.size() != m || s.h.size() != m || s.bottom.size() != m) co_return false;
        if (!std::isfinite(s.max_clear)) co_return false;
        for (const auto& e : s.ends)
            if (!std::isfinite(e[0]) || !std::isfinite(e[1])) co_return false;
        for (std::size_t k = 0; k < m; ++k)
            if (!std::isfinite(s.x[k]) || !std::isfinite(s.z[k]) || !std::isfinite(s.h[k]) || !std::isfinite(s.bottom[k]) ||
                !(s.h[k] > s.bottom[k]))
                co_return false;
        for (std::size_t k = 0; k < m; ++k) surface_at[position_key(s.x[k], s.z[k])].try_emplace(si, s.h[k], s.bottom[k]);
        surface_of_ids[s.ids] = si;
        for (std::size_t i = 0; i + 1 < s.ids.size(); ++i)
            surface_of_pair.try_emplace({s.ids[i], s.ids[i + 1]}, si, s.node_k[i], s.node_k[i + 1]);
    }
    std::vector<std::vector<std::pair<std::size_t, std::uint64_t>>> matches;
    for (const Bridge& b : bridges.bridges) {
        co_await budget.tick();
        std::vector<std::pair<std::size_t, std::uint64_t>> list;
        std::vector<std::uint32_t> reversed(b.nodes.rbegin(), b.nodes.rend());
        if (auto it = surface_of_ids.find(b.nodes); it != surface_of_ids.end()) {
            for (std::uint64_t k = 0; k < surfaces[it->second].x.size(); ++k) list.emplace_back(it->second, k);
        } else if (auto rit = surface_of_ids.find(reversed); rit != surface_of_ids.end()) {
            for (std::uint64_t k = surfaces[rit->second].x.size(); k-- > 0;) list.emplace_back(rit->second, k);
        } else {
            for (std::size_t i = 0; i + 1 < b.nodes.size(); ++i) {
                co_await budget.tick();
                const std::uint32_t a = b.nodes[i], c = b.nodes[i + 1];
                std::size_t s;
                std::uint64_t ka, kb;
                if (auto p = surface_of_pair.find({a, c}); p != surface_of_pair.end()) {
                    std::tie(s, ka, kb) = p->second;
                } else if (auto q = surface_of_pair.find({c, a}); q != surface_of_pair.end()) {
                    std::tie(s, kb, ka) = q->second;
                } else {
                    co_return false;
                }
                const bool skip_first = !list.empty();
                if (ka <= kb) {
                    for (std::uint64_t k = ka; k <= kb; ++k)
                        if (!(skip_first && k == ka)) list.emplace_back(s, k);
                } else {
                    for (std::uint64_t k = ka + 1; k-- > kb;)
                        if (!(skip_first && k == ka)) list.emplace_back(s, k);
                }
            }
        }
        if (list.size() != b.xs.size()) co_return false;
        for (std::size_t j = 0; j < list.size(); ++j) {
            const auto& s = surfaces[list[j].first];
            const std::uint64_t k = list[j].second;
            if (k >= s.x.size() || !(std::abs(s.x[k] - b.xs[j]) <= 1e-4) || !(std::abs(s.z[k] - b.zs[j]) <= 1e-4))
                co_return false;
        }
        matches.push_back(std::move(list));
    }
    for (std::size_t bi = 0; bi < bridges.bridges.size(); ++bi) {
        Bridge& b = bridges.bridges[bi];
        const auto& list = matches[bi];
        const std::size_t n = list.size();
        b.measured = true;
        b.heights.assign(n, 0.0f);
        b.bottoms.assign(n, 0.0f);
        b.clearance = 0.0;
        for (std::size_t j = 0; j < n; ++j) {
            const auto& s = surfaces[list[j].first];
            const std::uint64_t k = list[j].second;
            b.measured = b.measured && s.measured;
            const auto& at = surface_at[position_key(s.x[k], s.z[k])];
            if (at.size() > 1) {
                double h = 0.0, bottom = 0.0;
                for (const auto& [idx, v] : at) {
                    h += v.first;
                    bottom += v.second;
                }
                b.heights[j] = static_cast<float>(h / static_cast<double>(at.size()));
                b.bottoms[j] = static_cast<float>(bottom / static_cast<double>(at.size()));
            } else {
                b.heights[j] = s.h[k];
                b.bottoms[j] = s.bottom[k];
            }
            if (s.max_clear > b.clearance) b.clearance = s.max_clear;
        }
        for (std::size_t end = 0; end < 2; ++end) {
            const std::size_t j = end == 0 ? 0 : n - 1, nb = end == 0 ? 1 : n - 2;
            const auto& [si, k] = list[j];
            const auto& s = surfaces[si];
            BridgeEnd& e = b.ends[end];
            if (k == 0) {
                e.deck_height = s.ends[0][0];
                e.deck_grade = s.ends[0][1];
            } else if (k + 1 == s.x.size()) {
                e.deck_height = s.ends[1][0];
                e.deck_grade = s.ends[1][1];
            } else {
                e.deck_height = b.heights[j];
                const double d = std::max(std::hypot(b.xs[nb] - b.xs[j], b.zs[nb] - b.zs[j]), 1e-6);
                e.deck_grade = (static_cast<double>(b.heights[nb]) - b.heights[j]) / d;
            }
        }
    }
    bridges.surfaces_applied = true;
    co_return true;
}

}  // namespace dv::world
