#include "dv-data/smash_build.hpp"

#include "dv-core/num.hpp"
#include "dv-data/gz.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

namespace dv::data {

namespace {

bool text_is(const OptText& t, std::string_view s) { return t && *t == s; }

template <std::size_t N>
bool text_in(const OptText& t, const std::string_view (&list)[N]) {
    if (!t) return false;
    for (std::string_view s : list)
        if (*t == s) return true;
    return false;
}

bool has_w(const OptText& u) { return u && u->find('w') != std::string::npos; }

constexpr std::string_view kResidential[] = {"house", "terrace", "detached", "residential", "semidetached_house"};

// Segment id -> position in the chunk's list, built when a building first needs it.
class SegmentLookup {
public:
    explicit SegmentLookup(std::span<const ChunkSegment> segments) : segments_(segments) {}

    const ChunkSegment* find(std::uint32_t id) {
        if (!built_) {
            map_.reserve(segments_.size());
            for (std::size_t i = 0; i < segments_.size(); ++i) map_.insert_or_assign(segments_[i].id, i);
            built_ = true;
        }
        const auto it = map_.find(id);
        return it == map_.end() ? nullptr : &segments_[it->second];
    }

    // First end points of segments seg0 .. seg0 + segN - 1; none when one is missing.
    std::optional<std::vector<std::array<double, 2>>> footprint(std::uint32_t seg0, std::uint32_t seg_n) {
        std::vector<std::array<double, 2>> out;
        out.reserve(std::min<std::size_t>(seg_n, segments_.size()));
        for (std::uint64_t k = 0; k < seg_n; ++k) {
            const ChunkSegment* s = find(static_cast<std::uint32_t>(seg0 + k));
            if (!s) return std::nullopt;
            out.push_back({s->ax, s->az});
        }
        return out;
    }

private:
    std::span<const ChunkSegment> segments_;
    std::unordered_map<std::uint32_t, std::size_t> map_;
    bool built_ = false;
};

// The footprint from the stored points (at least three pairs), else from the wall segments.
std::optional<std::vector<std::array<double, 2>>> footprint(const Building& b, SegmentLookup& lookup) {
    if (b.p.size() >= 6) {
        std::vector<std::array<double, 2>> out;
        out.reserve(b.p.size() / 2);
        for (std::size_t i = 0; i + 1 < b.p.size(); i += 2) out.push_back({b.p[i], b.p[i + 1]});
        return out;
    }
    if (b.seg0 && b.segN) return lookup.footprint(*b.seg0, *b.segN);
    return std::nullopt;
}

std::uint8_t structure_class(const Building& b, bool light) {
    if (light) {
        if (b.gh) return 6;
        if (text_in(b.t, {"greenhouse", "glasshouse"}) || text_is(b.bk, "greenhouse")) return 6;
        if (text_in(b.t, {"garage", "garages", "carport"}) || text_is(b.drawn, "garage") || text_is(b.bk, "garage"))
            return 4;
        if (text_in(b.t, {"farm_auxiliary", "livestock", "barn", "stable", "cowshed"}) || text_is(b.drawn, "barn") ||
            text_is(b.bk, "barn"))
            return 5;
        return 3;
    }
    if (text_in(b.t, {"shop", "kiosk", "retail", "commercial", "supermarket"}) || text_is(b.bk, "shop") ||
        text_is(b.bk, "supermarket"))
        return 1;
    if (text_in(b.t, {"industrial", "warehouse", "manufacture", "factory"}) || text_is(b.bk, "industrial")) return 2;
    if (text_is(b.bk, "barn")) return 5;
    return 0;
}

double polygon_area(std::span<const std::array<double, 2>> pts) {
    double sum = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto& a = pts[i];
        const auto& b = pts[(i + 1) % pts.size()];
        sum += a[0] * b[1] - b[0] * a[1];
    }
    return std::abs(sum) / 2.0;
}

std::uint32_t clamp_u32(double v) { return saturating_cast<std::uint32_t>(v); }

double seg_length(const ChunkSegment& s) { return std::hypot(s.bx - s.ax, s.bz - s.az); }

}  // namespace

bool is_breakable_candidate(const Building& b) {
    if (b.gen || b.k || b.x || b.civic) return false;
    if (!text_is(b.sturdy, "heavy")) return false;
    if (b.bk && !(*b.bk == "house" || (*b.bk == "shop" && has_w(b.u)))) return false;
    if (b.t && !(text_in(b.t, kResidential) || ((*b.t == "retail" || *b.t == "commercial") && has_w(b.u))))
        return false;
    const OptF64 h = b.h;
    OptF64 top = h;
    if (b.h && b.hr && std::isfinite(*b.hr)) top = std::max(*b.h, *b.hr);
    if (h && *h > 13.0) return false;
    if (top && *top < 3.3) return false;
    return true;
}

std::optional<EdgeRectangle> fit_edge_rectangle(std::span<const std::array<double, 2>> pts) {
    const std::size_t n = pts.size();
    std::optional<EdgeRectangle> best;
    double best_area = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = pts[i];
        const auto& e = pts[(i + 1) % n];
        const double ex = e[0] - c[0];
        const double ez = e[1] - c[1];
        const double len = std::hypot(ex, ez);
        if (!(len >= 0.3)) continue;
        const double dx = ex / len;
        const double dz = ez / len;
        double a0 = INFINITY, a1 = -INFINITY, c0 = INFINITY, c1 = -INFINITY;
        for (const auto& q : pts) {
            const double qx = q[0] - c[0];
            const double qz = q[1] - c[1];
            const double along = dx * qx + dz * qz;
            const double across = -dz * qx + dx * qz;
            a0 = std::min(a0, along);
            a1 = std::max(a1, along);
            c0 = std::min(c0, across);
            c1 = std::max(c1, across);
        }
        const double area = (a1 - a0) * (c1 - c0);
        if (best && !(area < best_area)) continue;
        best_area = area;
        const double am = (a0 + a1) / 2.0;
        const double cm = (c0 + c1) / 2.0;
        const double ha = (a1 - a0) / 2.0;
        const double hc = (c1 - c0) / 2.0;
        double angle = std::atan2(dz, dx);
        if (ha < hc) angle += std::numbers::pi / 2.0;
        angle = std::atan2(std::sin(angle), std::cos(angle));
        best = EdgeRectangle{c[0] + am * dx + cm * -dz, c[1] + am * dz + cm * dx, angle, std::max(ha, hc),
                             std::min(ha, hc)};
    }
    return best;
}

std::vector<ShedPart> smash_shed_parts(std::span<const Building> buildings, std::span<const ChunkSegment> segments) {
    std::vector<ShedPart> out;
    SegmentLookup lookup(segments);
    for (const Building& b : buildings) {
        const bool light = text_is(b.sturdy, "light");
        if (!light && !text_is(b.sturdy, "heavy")) continue;
        if (!b.seg0 || !b.segN || *b.segN == 0) continue;
        const auto pts = footprint(b, lookup);
        if (!pts || pts->size() < 3) continue;
        const auto rect = fit_edge_rectangle(*pts);
        if (!rect) continue;
        const double area = b.area ? *b.area : polygon_area(*pts);
        if (area < 4.0) continue;
        ShedPart s;
        s.x = rect->cx;
        s.z = rect->cz;
        s.seg0 = *b.seg0;
        s.seg_n = *b.segN;
        s.values = {float(rect->angle), float(rect->half_length), float(rect->half_width),
                    float(b.h ? *b.h : 3.0),  float(std::round(area)),  0.3f,
                    0.11f,                    0.07f};
        s.kind = structure_class(b, light);
        s.light = light ? 1 : 0;
        s.state = 0;
        out.push_back(s);
    }
    return out;
}

std::vector<SmashBuilding> smash_buildings_from_chunk(std::span<const Building> buildings,
                                                      std::span<const ChunkSegment> segments,
                                                      std::span<const core::Json> gardens) {
    std::vector<SmashBuilding> out;
    SegmentLookup lookup(segments);
    std::optional<std::unordered_set<std::uint64_t>> excluded;
    for (const Building& b : buildings) {
        if (!is_breakable_candidate(b)) continue;
        if (!b.t || text_in(b.t, kResidential))
            if (!(b.h && (*b.h < 3.3 || *b.h > 13.0))) continue;
        if (!excluded) {
            excluded.emplace();
            for (const core::Json& g : gardens) {
                if (!g.is_object()) continue;
                const auto it = g.find("building");
                if (it != g.end() && it->is_number_unsigned()) excluded->insert(it->get<std::uint64_t>());
            }
        }
        if (excluded->contains(b.id)) continue;
        auto pts = footprint(b, lookup);
        if (!pts) continue;
        if (pts->size() >= 2 && pts->front() == pts->back()) pts->pop_back();
        if (pts->size() < 3 || pts->size() > 16) continue;
        SmashBuilding s{b.cx, b.cz, {}};
        s.outline.reserve(pts->size() * 2);
        for (const auto& p : *pts) {
            s.outline.push_back(float(p[0]));
            s.outline.push_back(float(p[1]));
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> collect_smash_keys(std::span<const Building> buildings) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const Building& b : buildings)
        if (b.seg0 && b.segN && *b.segN != 0) out.emplace_back(*b.seg0, *b.segN);
    return out;
}

std::vector<SmashIndexEntry> smash_chunk_index(std::span<const ChunkSegment> segments,
                                               std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted(ranges.begin(), ranges.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto in_range = [&](std::uint32_t id) {
        for (const auto& [first, count] : sorted) {
            if (first > id) break;
            if (count != 0 && std::uint64_t(id) <= std::uint64_t(first) + count - 1) return true;
        }
        return false;
    };
    std::vector<std::size_t> selected;  // indices into segments
    std::vector<bool> ranged(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        ranged[i] = in_range(segments[i].id);
        if (seg_length(segments[i]) <= 1.5 && !ranged[i]) selected.push_back(i);
    }
    if (selected.empty()) return {};

    using Key = std::pair<std::int64_t, std::int64_t>;
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::int64_t>()(k.first) * 0x9E3779B97F4A7C15ull ^ std::hash<std::int64_t>()(k.second);
        }
    };
    const auto key = [](double x, double z) {
        return Key{saturating_cast<std::int64_t>(std::round(x * 100.0)),
                   saturating_cast<std::int64_t>(std::round(z * 100.0))};
    };
    std::vector<std::size_t> parent(selected.size());
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    const auto root = [&](std::size_t i) {
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    std::unordered_map<Key, std::size_t, KeyHash> owner;
    owner.reserve(selected.size() * 2);
    for (std::size_t s = 0; s < selected.size(); ++s) {
        const ChunkSegment& seg = segments[selected[s]];
        for (const Key& k : {key(seg.ax, seg.az), key(seg.bx, seg.bz)}) {
            const auto [it, fresh] = owner.try_emplace(k, s);
            if (fresh) continue;
            const std::size_t a = root(s);
            const std::size_t b = root(it->second);
            if (a != b) parent[a] = b;
        }
    }
    std::vector<bool> marked(selected.size(), false);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const ChunkSegment& seg = segments[i];
        if (!(seg_length(seg) > 1.5 || ranged[i])) continue;
        for (const Key& k : {key(seg.ax, seg.az), key(seg.bx, seg.bz)})
            if (const auto it = owner.find(k); it != owner.end()) marked[root(it->second)] = true;
    }
    struct Box {
        double x0 = INFINITY, z0 = INFINITY, x1 = -INFINITY, z1 = -INFINITY;
        bool used = false;
    };
    std::vector<Box> boxes(selected.size());
    for (std::size_t s = 0; s < selected.size(); ++s) {
        const ChunkSegment& seg = segments[selected[s]];
        Box& b = boxes[root(s)];
        b.used = true;
        b.x0 = std::min({b.x0, seg.ax, seg.bx});
        b.z0 = std::min({b.z0, seg.az, seg.bz});
        b.x1 = std::max({b.x1, seg.ax, seg.bx});
        b.z1 = std::max({b.z1, seg.az, seg.bz});
    }
    std::vector<SmashIndexEntry> out;
    for (std::size_t r = 0; r < boxes.size(); ++r) {
        const Box& b = boxes[r];
        if (!b.used || marked[r]) continue;
        if (!(std::hypot(b.x1 - b.x0, b.z1 - b.z0) <= 1.5)) continue;
        out.push_back({float(b.x0), float(b.z0), float(b.x1), float(b.z1)});
    }
    return out;
}

std::vector<WallHeight> collect_wall_heights(std::span<const Building> buildings) {
    std::vector<WallHeight> out;
    for (const Building& b : buildings) {
        if (!b.seg0 || !b.segN || *b.segN == 0) continue;
        if (!b.hr || !(*b.hr > 0.0) || !std::isfinite(*b.hr)) continue;
        const double h = (b.h && std::isfinite(*b.h)) ? std::max(*b.h, *b.hr) : *b.hr;
        out.emplace_back(*b.seg0, float(h));
    }
    return out;
}

namespace {

double spot_hash(std::uint32_t n) {
    std::uint32_t y = (n ^ 0x9E3779B9u) * 0x85EBCA6Bu;
    y ^= y >> 13;
    y *= 0xC2B2AE35u;
    y ^= y >> 16;
    return double(y) / 4294967296.0;
}

}  // namespace

void waste_site_bin_spots(const WasteSite& site, std::vector<BinSpot>& out) {
    if (site.f & 16) return;
    const auto id = static_cast<std::uint32_t>(site.id);
    const double a = spot_hash(id) * 2.0 * std::numbers::pi;
    const double dx = std::cos(a), dz = std::sin(a);
    const auto spot = [&](double along, std::uint8_t kind) {
        out.push_back({site.p[0] + along * dx, site.p[1] + along * dz, float(-a), kind});
    };
    if (site.type == "waste_disposal") {
        spot(0, 3);
    } else if (site.type == "construction") {
        spot(0, 3);
        if (spot_hash(id + 7) < 0.5) spot(6, 3);
    } else if (site.type == "recycling") {
        if (site.f & 8) {
            for (const double along : {0.0, 6.0, 12.0}) spot(along, 3);
            return;
        }
        int k = 0;
        for (std::uint8_t bit = 0; bit < 3; ++bit)
            if (site.f & (1u << bit)) spot(1.9 * k++, bit);
        if (k == 0) spot(0, 0);
    }
}

std::vector<ShedPart> pack_smash_buildings(std::span<const SmashBuildingEntry> entries) {
    std::vector<ShedPart> out;
    out.reserve(entries.size());
    for (const SmashBuildingEntry& e : entries) {
        ShedPart p;
        p.x = e[4];
        p.z = e[5];
        p.seg0 = clamp_u32(e[0]);
        p.seg_n = clamp_u32(e[1]);
        for (std::size_t k = 0; k < 8; ++k) p.values[k] = float(e[6 + k]);
        const std::uint32_t kind = clamp_u32(e[3]);
        p.kind = kind < 7 ? std::uint8_t(kind) : 0;
        p.light = clamp_u32(e[2]) == 2 ? 1 : 0;
        p.state = e[14] >= 8.5 ? 1 : 0;
        out.push_back(p);
    }
    return out;
}

AssetResult<SmashData> load_smash_document(std::span<const std::uint8_t> bytes) {
    auto view = maybe_gunzip(bytes);
    if (!view) return asset_fail(std::move(view.error()));
    const auto b = view->bytes();
    auto doc = read_json_text<smash::Doc>(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    if (!doc) return asset_fail(AssetError::json(std::move(doc.error())));
    if (doc->format != "dv-smash") return asset_fail(AssetError::format("smash: unexpected format " + doc->format));
    if (doc->version > 1)
        return asset_fail(AssetError::format("smash: version " + std::to_string(doc->version) +
                                             " is newer than this reader (1)"));
    SmashData out;
    out.region = std::move(doc->region);
    out.buildings = pack_smash_buildings(doc->buildings);
    out.waste.reserve(doc->waste.size());
    for (const auto& w : doc->waste) {
        const std::uint32_t kind = clamp_u32(w[0]);
        out.waste.push_back({w[1], w[2], float(w[3]), kind <= 3 ? std::uint8_t(kind) : std::uint8_t(0)});
    }
    return out;
}

}  // namespace dv::data
