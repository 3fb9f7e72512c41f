#include "testkit/content_packs.hpp"

namespace dv::testkit {

void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_text(Bytes& out, std::string_view s) {
    for (char c : s) out.push_back(static_cast<std::uint8_t>(c));
}

namespace {
Bytes magic(std::string_view m) { return Bytes(m.begin(), m.end()); }
}  // namespace

Bytes write_facade_pack(std::int32_t ox, std::int32_t oz, const std::vector<FacadeIn>& r, std::uint8_t version) {
    Bytes out = magic("DVFACD");
    out.push_back(version);
    out.push_back(0);
    put_u32(out, static_cast<std::uint32_t>(ox));
    put_u32(out, static_cast<std::uint32_t>(oz));
    put_u32(out, static_cast<std::uint32_t>(r.size()));
    for (const auto& f : r) put_u16(out, f.x);
    for (const auto& f : r) put_u16(out, f.z);
    for (const auto& f : r) out.push_back(f.kind);
    for (const auto& f : r) out.insert(out.end(), f.rgb.begin(), f.rgb.end());
    for (const auto& f : r) out.push_back(f.tag);
    return out;
}

Bytes write_roof_pack(std::array<std::uint8_t, 3> def, std::int32_t ox, std::int32_t oz, const std::vector<RoofIn>& r,
                      const std::vector<std::array<std::uint8_t, 3>>& flat, std::uint8_t version) {
    Bytes out = magic("DVROOF");
    out.push_back(version);
    out.push_back(0);
    out.insert(out.end(), def.begin(), def.end());
    out.push_back(0);
    put_u32(out, static_cast<std::uint32_t>(ox));
    put_u32(out, static_cast<std::uint32_t>(oz));
    put_u32(out, static_cast<std::uint32_t>(r.size()));
    put_u32(out, static_cast<std::uint32_t>(flat.size()));
    for (const auto& f : r) put_u16(out, f.x);
    for (const auto& f : r) put_u16(out, f.z);
    for (const auto& f : r) out.push_back(f.pattern);
    for (const auto& f : r) out.insert(out.end(), f.rgb.begin(), f.rgb.end());
    for (const auto& f : r) out.push_back(f.flat);
    for (const auto& c : flat) out.insert(out.end(), c.begin(), c.end());
    return out;
}

Bytes write_tree_pack(std::int32_t ox, std::int32_t oz, std::uint16_t size, const std::vector<std::string>& palette,
                      const std::vector<TreeIn>& t, const TreeRasterIn* raster) {
    Bytes out = magic("DVTREE");
    out.push_back(1);
    out.push_back(raster ? 1 : 0);
    put_u32(out, static_cast<std::uint32_t>(ox));
    put_u32(out, static_cast<std::uint32_t>(oz));
    put_u16(out, size);
    put_u16(out, static_cast<std::uint16_t>(palette.size()));
    put_u32(out, static_cast<std::uint32_t>(t.size()));
    for (const auto& p : palette) {
        out.push_back(static_cast<std::uint8_t>(p.size()));
        put_text(out, p);
    }
    if (out.size() % 2) out.push_back(0);
    for (const auto& e : t) put_u16(out, e.x);
    for (const auto& e : t) put_u16(out, e.z);
    for (const auto& e : t) out.push_back(e.height);
    for (const auto& e : t) out.push_back(e.crown);
    for (const auto& e : t) out.push_back(e.species);
    for (const auto& e : t) out.push_back(e.cls);
    if (raster) {
        put_u16(out, raster->cell);
        put_u16(out, raster->width);
        put_u16(out, raster->height);
        out.insert(out.end(), raster->planes.begin(), raster->planes.end());
    }
    return out;
}

Bytes write_crop_pack(std::string_view header, const std::vector<CropFieldIn>& fields, std::uint8_t version) {
    Bytes out = magic("DVCROP");
    out.push_back(version);
    put_u32(out, static_cast<std::uint32_t>(header.size()));
    put_text(out, header);
    put_u32(out, static_cast<std::uint32_t>(fields.size()));
    for (const auto& f : fields) {
        out.insert(out.end(), {f.kind, f.row_dir, f.seed, static_cast<std::uint8_t>(f.rings.size())});
        for (const auto& r : f.rings) put_u16(out, static_cast<std::uint16_t>(r.size()));
        for (const auto& r : f.rings)
            for (const auto& p : r) {
                put_u16(out, static_cast<std::uint16_t>(p[0]));
                put_u16(out, static_cast<std::uint16_t>(p[1]));
            }
    }
    return out;
}

Bytes write_poi_pack(std::string_view header, const std::vector<PoiIn>& items, std::uint8_t version) {
    Bytes out = magic("DVPOI");
    out.push_back(version);
    out.push_back(0);
    out.push_back(0);
    put_u32(out, static_cast<std::uint32_t>(header.size()));
    put_text(out, header);
    for (const auto& i : items) out.push_back(i.cls);
    for (const auto& i : items) put_u16(out, i.x);
    for (const auto& i : items) put_u16(out, i.z);
    for (const auto& i : items) out.push_back(i.heading);
    for (const auto& i : items) out.push_back(i.hsteps);
    for (const auto& i : items) out.push_back(i.wsteps);
    for (const auto& i : items) out.push_back(i.variant);
    for (const auto& i : items) out.push_back(i.flags);
    return out;
}

void put_varint(Bytes& out, std::uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_zigzag(Bytes& out, std::int32_t v) {
    put_varint(out, (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31));
}

Bytes bike_body(const std::vector<BikeAreaIn>& areas, const std::vector<BikePointIn>& points) {
    Bytes out;
    for (const auto& a : areas) {
        out.insert(out.end(), {a.kind, a.surface, a.flags, a.heading, static_cast<std::uint8_t>(a.rings.size())});
        for (const auto& r : a.rings) {
            put_varint(out, static_cast<std::uint32_t>(r.points.size()));
            std::array<std::int32_t, 2> prev{0, 0};
            for (const auto& p : r.points) {
                put_zigzag(out, p[0] - prev[0]);
                put_zigzag(out, p[1] - prev[1]);
                prev = p;
            }
            Bytes marks((r.points.size() + 7) / 8, 0);
            for (std::size_t i = 0; i < r.markers.size() && i < r.points.size(); ++i)
                if (r.markers[i]) marks[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
            out.insert(out.end(), marks.begin(), marks.end());
        }
    }
    for (const auto& p : points) {
        out.push_back(p.kind);
        put_zigzag(out, p.x);
        put_zigzag(out, p.z);
        out.push_back(p.angle);
    }
    return out;
}

Bytes write_bike_pack(std::string_view header, const Bytes& body, std::uint8_t version) {
    Bytes out = magic("DVBIKE");
    out.push_back(version);
    out.push_back(0);
    put_u32(out, static_cast<std::uint32_t>(header.size()));
    put_text(out, header);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace dv::testkit
