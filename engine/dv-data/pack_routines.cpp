#include "dv-data/pack_routines.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace dv::data {

FurnitureKind surface_class_from_name(std::string_view name) {
    if (name.starts_with("w2:") || name.starts_with("w3:")) name.remove_prefix(3);
    if (name.size() == 9) {
        // the kit table's nine-letter names; the sign is also spelt "road-sign"
        if (name == "road-sign") return 34;
        if (name == "stop-pole") return 1;
        if (name == "structure") return 29;
        if (name == "recycling") return 35;
        if (name == "name-sign") return 44;
        return kNoKind;
    }
    return poi_kind_from_name(name);
}

std::vector<FurnitureKind> classify_surface_names(std::span<const poi::PoiClass> classes) {
    std::vector<FurnitureKind> out;
    out.reserve(classes.size());
    for (const auto& c : classes) {
        const std::string_view beh = c.beh;
        const bool usable = beh == "spin" || beh == "smash" || beh == "blink" || beh == "static" || beh == "topple";
        out.push_back(usable ? surface_class_from_name(c.kit) : kNoKind);
    }
    return out;
}

std::uint8_t paving_class(std::string_view surface) {
    if (surface == "red-asphalt") return 0;
    if (surface == "red-pavers") return 2;
    if (surface == "tiles") return 3;
    if (surface == "concrete") return 4;
    if (surface == "unpaved") return 5;
    return 1;
}

std::vector<std::uint8_t> edge_share_flags(std::span<const RingPoint> ring, std::span<const RingPoint> polyline,
                                           std::span<const std::uint8_t> marks, float limit, std::size_t first,
                                           std::size_t last) {
    std::vector<std::uint8_t> out;
    const std::size_t n = ring.size(), m = polyline.size();
    if (n == 0) return out;
    last = std::min(last, n);
    if (first < last) out.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const float ax = static_cast<float>(ring[i].x), az = static_cast<float>(ring[i].z);
        const float dx = static_cast<float>(ring[(i + 1) % n].x) - ax;
        const float dz = static_cast<float>(ring[(i + 1) % n].z) - az;
        const float d2 = dx * dx + dz * dz;
        double near = 0.0, marked = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            const RingPoint& p = polyline[k];
            const RingPoint& q = polyline[(k + 1) % m];
            const float mx = static_cast<float>((p.x + q.x) * 0.5), mz = static_cast<float>((p.z + q.z) * 0.5);
            const float t = d2 > 1e-9f ? std::clamp(((mx - ax) * dx + (mz - az) * dz) / d2, 0.0f, 1.0f) : 0.0f;
            const float ex = mx - (ax + t * dx), ez = mz - (az + t * dz);
            if (!(std::sqrt(ex * ex + ez * ez) < limit)) continue;
            const double len = std::hypot(q.x - p.x, q.z - p.z);
            near += len;
            if (k < marks.size() && (marks[k] & 1)) marked += len;
        }
        out.push_back(near > 0.0 && marked >= 0.3 * near ? 1 : 0);
    }
    return out;
}

std::vector<std::shared_ptr<const FurnitureTune>> box_furniture_items(std::span<const furniture::TuneRaw> items) {
    std::vector<std::shared_ptr<const FurnitureTune>> out;
    out.reserve(items.size());
    for (const auto& t : items)
        out.push_back(furniture::is_no_tune(t) ? nullptr
                                               : std::make_shared<const FurnitureTune>(
                                                     FurnitureTune{t.near, t.far, t.cull, t.brk, t.topple}));
    return out;
}

std::vector<std::size_t> intern_palette_names(std::span<const std::string> palettes, std::vector<std::string>& names) {
    // Thousands of overlays would make a walk of the table per palette quadratic.
    std::unordered_map<std::string, std::size_t> known;
    known.reserve(names.size() + palettes.size());
    for (std::size_t i = 0; i < names.size(); ++i) known.try_emplace(names[i], i);
    std::vector<std::size_t> out;
    out.reserve(palettes.size());
    for (const auto& palette : palettes) {
        const auto [it, added] = known.try_emplace(palette, names.size());
        if (added) names.push_back(palette);
        out.push_back(it->second);
    }
    return out;
}

std::vector<bool> collect_marks(std::span<const std::uint8_t> bytes, std::size_t first, std::size_t last) {
    std::vector<bool> out;
    for (std::size_t i = first; i < last; ++i) out.push_back((bytes[i] & 1) != 0);
    return out;
}

void vertex_turn_angle(std::span<const RingPoint> ring, std::size_t first, std::size_t last, std::vector<double>& out) {
    const std::size_t n = ring.size();
    for (std::size_t i = first; i < last; ++i) {
        const RingPoint& p = ring[(i + n - 1) % n];
        const RingPoint& c = ring[i];
        const RingPoint& q = ring[(i + 1) % n];
        const double ux = c.x - p.x, uz = c.z - p.z;
        const double vx = q.x - c.x, vz = q.z - c.z;
        out.push_back(std::atan2(ux * vz - uz * vx, uz * vz + ux * vx));
    }
}

std::vector<double> collect_turn_angles(std::span<const RingPoint> ring, std::size_t first, std::size_t last) {
    std::vector<double> out;
    if (first < last) out.reserve(last - first);
    vertex_turn_angle(ring, first, last, out);
    return out;
}

Ring collect_kept_points(const std::vector<bool>& keep, std::span<const RingPoint> points, std::size_t first,
                         std::size_t last) {
    Ring out;
    for (std::size_t i = first; i < last; ++i)
        if (keep[i]) out.push_back(points[i]);
    return out;
}

std::vector<std::uint64_t> wrapped_index_range(std::uint64_t n, std::uint64_t a, std::uint64_t b, bool exhausted) {
    std::vector<std::uint64_t> out;
    if (exhausted || b < a || n == 0) return out;
    if (a == 0 && b == std::numeric_limits<std::uint64_t>::max()) throw std::length_error("capacity overflow");
    out.reserve(b - a + 1);
    for (std::uint64_t i = a;; ++i) {
        out.push_back(i % n);
        if (i == b) break;
    }
    return out;
}

void ring_edge_x_extents(std::span<const RingPoint> ring, std::size_t first, std::size_t last,
                         std::vector<EdgeExtent>& out) {
    const std::size_t n = ring.size();
    for (std::size_t i = first; i < last; ++i) {
        const double a = ring[i].x, b = ring[(i + 1) % n].x;
        out.push_back({std::fmin(a, b), std::fmax(a, b), i});
    }
}

Ring collect_surface_logic_items(const core::Json& entries, std::size_t at) {
    Ring out;
    out.reserve(4);
    if (!entries.is_array()) return out;
    for (std::size_t i = at; i < entries.size(); ++i) {
        const core::Json& p = entries[i];
        if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) continue;
        out.push_back({p[0].get<double>(), p[1].get<double>()});
    }
    return out;
}

std::optional<Ring> ring_items_next(RingItems& items) {
    if (!items.list || !items.list->is_array()) return std::nullopt;
    while (items.at < items.list->size()) {
        const core::Json& entry = (*items.list)[items.at++];
        if (!entry.is_array()) continue;
        Ring ring = collect_surface_logic_items(entry);
        if (ring.size() > 2) return ring;
    }
    return std::nullopt;
}

}  // namespace dv::data
