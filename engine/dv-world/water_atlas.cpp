#include "dv-world/water.hpp"

#include "dv-core/num.hpp"

#include <cmath>

namespace dv::world {

WaterAtlas::WaterAtlas(std::shared_ptr<const WaterSource> source, std::shared_ptr<const WaterMap> map, bool reduced)
    : map_(std::move(map)), source_(std::move(source)), overview_spacing_(reduced ? 24.0 : 12.0), reduced_(reduced) {
    pending_.push_back({std::nullopt, overview_spacing_, source_->bounds});
}

AtlasKey WaterAtlas::key_of(double x, double z) const {
    return {saturating_cast<std::int64_t>(std::floor((z - map_->origin_z) / kCell)),
            saturating_cast<std::int64_t>(std::floor((x - map_->origin_x) / kCell))};
}

std::array<double, 4> WaterAtlas::cell_box(const AtlasKey& key) const {
    const double cx = static_cast<double>(key.second) * kCell + map_->origin_x;
    const double cz = static_cast<double>(key.first) * kCell + map_->origin_z;
    return {std::max(cx - 24.0, map_->origin_x), std::max(cz - 24.0, map_->origin_z),
            std::min(cx + kCell + 24.0, map_->bounds[2]), std::min(cz + kCell + 24.0, map_->bounds[3])};
}

void WaterAtlas::update_focus(double x, double z, double heading_x, double heading_z) {
    const AtlasKey here = key_of(x, z);
    if (focus_ == here) return;
    focus_ = here;
    pending_.clear();
    const auto [row, column] = here;
    for (std::int64_t r = 0; r <= 2; ++r)
        for (std::int64_t dr = -r; dr <= r; ++dr)
            for (std::int64_t dc = -r; dc <= r; ++dc) {
                if (std::max(std::abs(dc), std::abs(dr)) != r) continue;
                if (r == 2 && (reduced_ || !(static_cast<double>(dc) * heading_x + static_cast<double>(dr) * heading_z > 0.0)))
                    continue;
                const std::int64_t c = column + dc, w = row + dr;
                if (c < 0 || w < 0 || cells_.contains({w, c})) continue;
                if (static_cast<double>(w) * kCell + map_->origin_z >= map_->bounds[3] ||
                    static_cast<double>(c) * kCell + map_->origin_x >= map_->bounds[2])
                    continue;
                pending_.push_back({AtlasKey{w, c}, cell_spacing_, cell_box({w, c})});
            }
    std::vector<AtlasKey> far;
    for (const auto& [key, field] : cells_)
        if (!(std::abs((field.x0 + 24.0 - x) / kCell) <= 3.0 && std::abs((field.z0 + 24.0 - z) / kCell) <= 3.0))
            far.push_back(key);
    for (const auto& key : far) {
        cells_.erase(key);
        std::erase(stored_, key);
    }
    if (!overview_) pending_.push_back({std::nullopt, overview_spacing_, source_->bounds});
}

std::uint64_t WaterAtlas::build_pending(std::uint64_t budget) {
    std::uint64_t built = 0;
    while (built < budget && !pending_.empty()) {
        CellBuildRequest req = pending_.front();
        pending_.pop_front();
        if (!req.key) {
            overview_.emplace(build_shore_field(*source_, req.box[0], req.box[1], req.box[2], req.box[3], req.spacing));
            ++built;
            continue;
        }
        if (cells_.contains(*req.key)) continue;
        store_cell(*req.key, build_shore_field(*source_, req.box[0], req.box[1], req.box[2], req.box[3], req.spacing));
        ++built;
    }
    return built;
}

void WaterAtlas::ensure_cell(double x, double z) {
    const auto& b = map_->bounds;
    const AtlasKey key = key_of(x, z);
    if (cells_.contains(key) || !(b[0] < x && x < b[2] && b[1] < z && z < b[3])) return;
    const auto box = cell_box(key);
    store_cell(key, build_shore_field(*source_, box[0], box[1], box[2], box[3], cell_spacing_));
}

void WaterAtlas::store_cell(const AtlasKey& key, ShoreField field) {
    cells_.insert_or_assign(key, std::move(field));
    stored_.push_back(key);
    ++stored_count_;
    const std::size_t limit = reduced_ ? 9 : 36;
    while (cells_.size() > limit && !stored_.empty()) {
        cells_.erase(stored_.front());
        stored_.pop_front();
    }
}

double WaterAtlas::shore_distance(double x, double z) const {
    const auto& b = map_->bounds;
    if (!(b[0] < x && x < b[2] && b[1] < z && z < b[3])) return -32.0;
    if (auto it = cells_.find(key_of(x, z)); it != cells_.end()) return it->second.sample(x, z);
    misses_.fetch_add(1, std::memory_order_relaxed);
    return map_->shore_distance(x, z);
}

std::pair<double, double> WaterAtlas::shore_normal(double x, double z) const {
    const double gx = shore_distance(x + 1, z) - shore_distance(x - 1, z);
    const double gz = shore_distance(x, z + 1) - shore_distance(x, z - 1);
    double l = std::hypot(gx, gz);
    if (l == 0.0) l = 1.0;
    return {gx / l, gz / l};
}

}  // namespace dv::world
