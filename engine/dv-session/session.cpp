#include "dv-session/session.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>

namespace dv::session {

Session::Session(game::Game g, std::unique_ptr<render::Renderer> r) : game(std::move(g)), renderer(std::move(r)) {
    audio_sources.reserve(8);
}

Session::~Session() = default;

FurnitureCells furniture_cell_index(const std::vector<FurnitureItem>& items) {
    constexpr double kCell = 8.0;
    FurnitureCells cells;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const FurnitureItem& it = items[i];
        if (!std::isfinite(it.x) || !std::isfinite(it.z)) continue;
        // A street item spans a few metres; a corrupt size must not make the index walk millions of cells.
        constexpr double kMaxExtent = 64.0;
        double extent = std::max({0.3, static_cast<double>(it.w), static_cast<double>(it.h), static_cast<double>(it.d)});
        if (!(extent <= kMaxExtent)) extent = kMaxExtent;
        const auto lo_x = saturating_cast<std::int32_t>(std::floor((it.x - extent) / kCell));
        const auto hi_x = saturating_cast<std::int32_t>(std::floor((it.x + extent) / kCell));
        const auto lo_z = saturating_cast<std::int32_t>(std::floor((it.z - extent) / kCell));
        const auto hi_z = saturating_cast<std::int32_t>(std::floor((it.z + extent) / kCell));
        for (std::int64_t cx = lo_x; cx <= hi_x; ++cx)
            for (std::int64_t cz = lo_z; cz <= hi_z; ++cz)
                cells[{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)}].push_back(static_cast<std::uint32_t>(i));
    }
    return cells;
}

double cell_distance_sq(const std::array<double, 4>& cell, double x, double z) {
    const double dx = std::max({cell[0] - x, 0.0, x - cell[2]});
    const double dz = std::max({cell[1] - z, 0.0, z - cell[3]});
    return dx * dx + dz * dz;
}

std::vector<std::uint32_t> furniture_render_index(const std::vector<FurnitureItem>& items) {
    std::vector<std::uint32_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    return order;
}

}  // namespace dv::session
