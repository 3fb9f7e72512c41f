#include "dv-data/bike.hpp"

#include "dv-data/chunk.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/le_bytes.hpp"
#include "dv-data/pack_routines.hpp"
#include "dv-data/surface_logic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace dv::data {

namespace {

AssetError bike_error(std::string text) { return AssetError::format("bike: " + std::move(text)); }

float angle_of(std::uint8_t b) { return static_cast<float>(b) / 256.0f * (2.0f * std::numbers::pi_v<float>); }

Ring ring_points(const BikePack& p, const RingSpan& r) {
    return collect_points_f64<BikeVertex>(p.vertices, r.first, std::size_t{r.first} + r.count);
}

void append_ring(BikePack& out, const Ring& ring, std::span<const std::uint8_t> markers) {
    out.rings.push_back({static_cast<std::uint32_t>(out.vertices.size()), static_cast<std::uint32_t>(ring.size())});
    for (std::size_t i = 0; i < ring.size(); ++i) {
        out.vertices.push_back({static_cast<float>(ring[i].x), static_cast<float>(ring[i].z)});
        out.edges.push_back(i < markers.size() ? markers[i] : 0);
    }
}

std::array<float, 4> box_of(const BikePack& p, std::uint32_t first_ring, std::uint32_t count) {
    std::array<float, 4> b = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (std::uint32_t r = 0; r < count; ++r) {
        const RingSpan& s = p.rings[first_ring + r];
        for (std::uint32_t i = 0; i < s.count; ++i) {
            const BikeVertex& v = p.vertices[s.first + i];
            b[0] = std::min(b[0], v.x);
            b[1] = std::min(b[1], v.z);
            b[2] = std::max(b[2], v.x);
            b[3] = std::max(b[3], v.z);
        }
    }
    return b;
}

}  // namespace

std::uint8_t bike_kind_priority(std::uint8_t kind) {
    static constexpr std::array<std::uint8_t, 6> kPriority = {0, 2, 3, 4, 1, 5};
    return kind < kPriority.size() ? kPriority[kind] : 0;
}

AssetResult<std::uint8_t> BikeReader::read_byte() {
    if (at >= bytes.size()) return asset_fail(bike_error("short body"));
    return bytes[at++];
}

AssetResult<std::uint32_t> BikeReader::read_leb128() {
    std::uint32_t v = 0;
    for (int i = 0; i < 5; ++i) {
        auto b = read_byte();
        if (!b) return asset_fail(std::move(b.error()));
        if (i == 4) {
            if (*b & 0x80) return asset_fail(bike_error("varint too long"));
            return v | std::uint32_t{*b & 0x0Fu} << 28;
        }
        v |= std::uint32_t{*b & 0x7Fu} << (7 * i);
        if (!(*b & 0x80)) break;
    }
    return v;
}

AssetResult<std::int32_t> BikeReader::read_zigzag() {
    auto v = read_leb128();
    if (!v) return asset_fail(std::move(v.error()));
    return static_cast<std::int32_t>((*v >> 1) ^ (0u - (*v & 1u)));
}

double ring_twice_area(std::span<const BikeVertex> v, std::size_t first, std::size_t count) {
    double s = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const BikeVertex& a = v[first + i];
        const BikeVertex& b = v[first + (i + 1) % count];
        s += double{a.x} * double{b.z} - double{b.x} * double{a.z};
    }
    return s;
}

AssetResult<BikePack> read_bike_pack(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return asset_fail(std::move(inflated.error()));
    const auto b = inflated->bytes();
    if (b.size() < 12 || std::string_view(reinterpret_cast<const char*>(b.data()), 6) != "DVBIKE")
        return asset_fail(bike_error("not an dv-bike pack"));
    if (b[6] >= 2) return asset_fail(bike_error("version " + std::to_string(b[6]) + " is newer than this reader (1)"));
    const std::uint64_t h = le32(b.data() + 8);
    if (b.size() - 12 < h) return asset_fail(bike_error("short header"));
    auto header = bike::read_header({reinterpret_cast<const char*>(b.data()) + 12, static_cast<std::size_t>(h)});
    if (!header) return asset_fail(AssetError::json(std::move(header.error())));
    if (header->format != "dv-bike" || header->version >= 2)
        return asset_fail(bike_error("unexpected header " + header->format + " " + std::to_string(header->version)));

    std::vector<std::uint8_t> kinds, surfaces;
    for (const auto& k : header->kinds) kinds.push_back(bike_path_class(k));
    for (const auto& s : header->surfaces) surfaces.push_back(paving_class(s));

    BikePack pack;
    pack.tile = std::move(header->tile);
    pack.origin_x = header->origin[0];
    pack.origin_z = header->origin[1];
    BikeReader r{b.subspan(12 + static_cast<std::size_t>(h))};
    // Counts come from the content: reserve only what the remaining bytes can hold.
    const std::size_t body = r.bytes.size();
    pack.areas.reserve(std::min<std::uint64_t>(header->areas, body / 5));
    std::vector<std::uint8_t> marks;
    for (std::uint64_t a = 0; a < header->areas; ++a) {
        std::array<std::uint8_t, 5> head{};
        for (auto& v : head) {
            auto x = r.read_byte();
            if (!x) return asset_fail(std::move(x.error()));
            v = *x;
        }
        const auto [kind_index, surface_index, flags, heading, ring_count] = head;
        const auto first_ring = static_cast<std::uint32_t>(pack.rings.size());
        for (std::uint32_t ring = 0; ring < ring_count; ++ring) {
            auto n = r.read_leb128();
            if (!n) return asset_fail(std::move(n.error()));
            if (*n > kBikeMaxRingVertices) return asset_fail(bike_error("ring of " + std::to_string(*n) + " vertices"));
            if (*n > (r.bytes.size() - r.at) / 2) return asset_fail(bike_error("short body"));
            const auto first = static_cast<std::uint32_t>(pack.vertices.size());
            std::int64_t sx = 0, sz = 0;
            for (std::uint32_t i = 0; i < *n; ++i) {
                auto dx = r.read_zigzag();
                if (!dx) return asset_fail(std::move(dx.error()));
                auto dz = r.read_zigzag();
                if (!dz) return asset_fail(std::move(dz.error()));
                sx += *dx;
                sz += *dz;
                pack.vertices.push_back({static_cast<float>(sx) * 0.1f, static_cast<float>(sz) * 0.1f});
            }
            const std::size_t mark_bytes = (std::size_t{*n} + 7) / 8;
            if (r.bytes.size() - r.at < mark_bytes) return asset_fail(bike_error("short body"));
            marks.assign(*n, 0);
            for (std::uint32_t i = 0; i < *n; ++i) marks[i] = (r.bytes[r.at + i / 8] >> (i % 8)) & 1;
            r.at += mark_bytes;
            if (*n > 2) {
                const double twice = ring_twice_area(pack.vertices, first, *n);
                if ((twice < 0.0) == (ring == 0)) {
                    std::reverse(pack.vertices.begin() + first, pack.vertices.end());
                    std::vector<std::uint8_t> moved(*n);
                    for (std::size_t l = 0; l < *n; ++l) moved[l] = marks[(2 * std::size_t{*n} - 2 - l) % *n];
                    marks = std::move(moved);
                }
            }
            pack.rings.push_back({first, *n});
            pack.edges.insert(pack.edges.end(), marks.begin(), marks.end());
        }
        const std::uint8_t kind = kind_index < kinds.size() ? kinds[kind_index] : 0;
        if (kind == 0 || ring_count == 0) continue;
        BikeArea area;
        area.box = box_of(pack, first_ring, ring_count);
        area.first_ring = first_ring;
        area.ring_count = ring_count;
        area.flags = flags;
        area.heading = heading;
        area.surface = surface_index < surfaces.size() ? surfaces[surface_index] : 1;
        area.kind = kind;
        pack.areas.push_back(area);
    }
    pack.points.reserve(std::min<std::uint64_t>(header->points, (r.bytes.size() - r.at) / 4));
    for (std::uint64_t i = 0; i < header->points; ++i) {
        auto kind = r.read_byte();
        if (!kind) return asset_fail(std::move(kind.error()));
        auto x = r.read_zigzag();
        if (!x) return asset_fail(std::move(x.error()));
        auto z = r.read_zigzag();
        if (!z) return asset_fail(std::move(z.error()));
        auto angle = r.read_byte();
        if (!angle) return asset_fail(std::move(angle.error()));
        if (*kind > 2) continue;
        pack.points.push_back({*x * 0.1 + pack.origin_x, *z * 0.1 + pack.origin_z, angle_of(*angle), *kind});
    }
    return pack;
}

void refit_bike_areas(BikePack& pack) {
    BikePack out;
    for (const BikeArea& area : pack.areas) {
        const RingSpan outer = pack.rings[area.first_ring];
        const Ring outer_ring = ring_points(pack, outer);
        const std::span<const std::uint8_t> outer_marks(pack.edges.data() + outer.first, outer.count);
        const RingShape shape = fit_ring_shape(outer_ring);
        if (shape.area < 0.6 || (area.kind != 5 && shape.mean_width < 0.3)) continue;
        const auto first_ring = static_cast<std::uint32_t>(out.rings.size());
        const bool ragged = (shape.zigzags >= 4 && shape.wiggle > 1.08) || shape.spikes > 0 ||
                            shape.self_intersecting || shape.fill < 0.72;
        if (area.kind == 5 && ragged) {
            const double a = static_cast<double>(angle_of(area.heading));
            double px = std::sin(a), pz = std::cos(a);
            auto range = [&](double ux, double uz) {
                double lo = INFINITY, hi = -INFINITY;
                for (const auto& p : outer_ring) {
                    const double d = p.x * ux + p.z * uz;
                    lo = std::min(lo, d);
                    hi = std::max(hi, d);
                }
                return std::pair{lo, hi};
            };
            if (!(range(px, pz).second - range(px, pz).first >= 1.8)) {
                const RectFit fit = min_area_rect(outer_ring);
                px = fit.dir_x;
                pz = fit.dir_z;
            }
            const double qx = -pz, qz = px;
            const auto [t, u] = range(px, pz);
            const auto [qlo, qhi] = range(qx, qz);
            const double v = (qlo + qhi) / 2.0;
            const double length = std::max(u - t, 0.1);
            const double h = std::clamp(shape.area / length, 1.8, 4.5) / 2.0;
            const Ring rect = {{t * px + (v - h) * qx, t * pz + (v - h) * qz},
                               {u * px + (v - h) * qx, u * pz + (v - h) * qz},
                               {u * px + (v + h) * qx, u * pz + (v + h) * qz},
                               {t * px + (v + h) * qx, t * pz + (v + h) * qz}};
            const std::vector<bool> marked = collect_marks(pack.edges, outer.first, std::size_t{outer.first} + outer.count);
            const bool any = std::find(marked.begin(), marked.end(), true) != marked.end();
            const std::uint8_t side = any ? 1 : 0;
            const std::array<std::uint8_t, 4> rect_marks = {side, 0, side, 0};
            append_ring(out, rect, rect_marks);
        } else {
            for (std::uint32_t k = 0; k < area.ring_count; ++k) {
                const RingSpan span = pack.rings[area.first_ring + k];
                const Ring before = k == 0 ? outer_ring : ring_points(pack, span);
                const std::span<const std::uint8_t> marks(pack.edges.data() + span.first, span.count);
                auto [ring, changed] = classify_ring(before);
                if (!changed) {
                    append_ring(out, before, marks);
                    continue;
                }
                if (k > 0 && ring_area(ring) < 0.6) continue;
                const double w = fit_ring_shape(before).mean_width;
                const auto tol = static_cast<float>(std::min(1.0, std::max(0.35, 0.33 * w)) + 0.15);
                append_ring(out, ring, edge_share_flags(ring, before, marks, tol, 0, ring.size()));
            }
        }
        BikeArea written = area;
        written.first_ring = first_ring;
        written.ring_count = static_cast<std::uint32_t>(out.rings.size()) - first_ring;
        written.box = box_of(out, first_ring, written.ring_count);
        out.areas.push_back(written);
    }
    pack.areas = std::move(out.areas);
    pack.rings = std::move(out.rings);
    pack.vertices = std::move(out.vertices);
    pack.edges = std::move(out.edges);
}

AssetResult<BikePack> load_bike_pack(std::span<const std::uint8_t> bytes) {
    auto pack = read_bike_pack(bytes);
    if (pack && surface_logic_enabled()) refit_bike_areas(*pack);
    return pack;
}

void BikePack::retain_near(double x, double z, double radius) {
    const double px = x - origin_x, pz = z - origin_z;
    BikePack kept;
    for (const BikeArea& a : areas) {
        const double dx = std::max({static_cast<double>(a.box[0]) - px, px - static_cast<double>(a.box[2]), 0.0});
        const double dz = std::max({static_cast<double>(a.box[1]) - pz, pz - static_cast<double>(a.box[3]), 0.0});
        if (std::hypot(dx, dz) > radius) continue;
        BikeArea copy = a;
        copy.first_ring = static_cast<std::uint32_t>(kept.rings.size());
        for (std::uint32_t k = 0; k < a.ring_count; ++k) {
            const RingSpan s = rings[a.first_ring + k];
            kept.rings.push_back({static_cast<std::uint32_t>(kept.vertices.size()), s.count});
            kept.vertices.insert(kept.vertices.end(), vertices.begin() + s.first, vertices.begin() + s.first + s.count);
            kept.edges.insert(kept.edges.end(), edges.begin() + s.first, edges.begin() + s.first + s.count);
        }
        kept.areas.push_back(copy);
    }
    areas = std::move(kept.areas);
    rings = std::move(kept.rings);
    vertices = std::move(kept.vertices);
    edges = std::move(kept.edges);
    std::erase_if(points, [&](const BikePoint& p) { return std::hypot(p.x - x, p.z - z) > radius; });
}

}  // namespace dv::data

namespace dv::data::bike {

Result<Header> read_header(std::string_view text) { return read_json_text<Header>(text); }

}  // namespace dv::data::bike
