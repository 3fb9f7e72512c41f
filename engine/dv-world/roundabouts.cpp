#include "dv-core/num.hpp"
#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace dv::world {

std::vector<World::Roundabout> find_roundabouts(const World& world) {
    core::SliceBudget budget;
    return find_roundabouts(world, budget).run();
}

core::Task<std::vector<World::Roundabout>> find_roundabouts(const World& world, core::SliceBudget& budget) {
    std::vector<World::Roundabout> out;
    const auto& info = world.map->roadinfo;
    if (!info || !info->is_object() || !info->contains("roundabouts")) co_return out;
    const core::Json& list = (*info)["roundabouts"];
    if (!list.is_array()) co_return out;
    std::vector<std::vector<double>> lines;
    for (const auto& e : list) {
        co_await budget.tick();
        if (!e.is_object() || !e.contains("p") || !e["p"].is_array()) continue;
        std::vector<double> p;
        for (const auto& v : e["p"])
            if (v.is_number()) p.push_back(v.get<double>());
        lines.push_back(std::move(p));
    }
    std::vector<std::size_t> parent(lines.size());
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    auto find = [&](std::size_t i) {
        std::size_t root = i;
        while (parent[root] != root) root = parent[root];
        while (parent[i] != root) i = std::exchange(parent[i], root);
        return root;
    };
    auto key = [](double v) { return saturating_cast<std::int64_t>(std::round(v)); };
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> ends;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        co_await budget.tick();
        const auto& p = lines[i];
        if (p.size() < 2) continue;
        const std::size_t last = p.size() % 2 ? p.size() - 3 : p.size() - 2;
        for (std::size_t at : {std::size_t{0}, last}) {
            const auto k = std::pair{key(p[at]), key(p[at + 1])};
            if (auto it = ends.find(k); it != ends.end())
                parent[find(i)] = find(it->second);
            else
                ends.emplace(k, i);
        }
    }
    std::map<std::size_t, std::vector<std::size_t>> groups;  // ascending roots
    for (std::size_t j = 0; j < lines.size(); ++j) groups[find(j)].push_back(j);
    for (const auto& [root, members] : groups) {
        co_await budget.tick();
        double mnx = INFINITY, mnz = INFINITY, mxx = -INFINITY, mxz = -INFINITY;
        for (auto j : members)
            for (std::size_t i = 0; i + 1 < lines[j].size(); i += 2) {
                const double x = lines[j][i], z = lines[j][i + 1];
                if (!std::isnan(x)) mnx = std::min(mnx, x), mxx = std::max(mxx, x);
                if (!std::isnan(z)) mnz = std::min(mnz, z), mxz = std::max(mxz, z);
            }
        const double cx = (mnx + mxx) / 2.0, cz = (mnz + mxz) / 2.0;
        std::vector<double> d;
        for (auto j : members)
            for (std::size_t i = 0; i + 1 < lines[j].size(); i += 2) d.push_back(std::hypot(lines[j][i] - cx, lines[j][i + 1] - cz));
        if (d.empty()) continue;
        std::sort(d.begin(), d.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
        const double ring = d[d.size() / 2];
        if (!(ring >= 4.0 && ring <= 70.0) || d.back() > 1.8 * ring) continue;
        const RoadHit hit = world.nearest_road_impl(cx, cz, ring + 10.0, std::nullopt);
        const double raw = hit.found ? hit.dist - hit.half_width : d.front() - 3.0;
        out.push_back({cx, cz, ring, std::max(raw - 0.35, 1.0)});
    }
    co_return out;
}

}  // namespace dv::world
