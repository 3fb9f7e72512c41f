#include "dv-data/pack_routines.hpp"

#include <algorithm>
#include <cmath>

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

}  // namespace dv::data
