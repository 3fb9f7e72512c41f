#include "testkit/chunk_fixture.hpp"

#include "dv-core/json_write.hpp"
#include "testkit/dvb_writer.hpp"

#include <meshoptimizer.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace dv::testkit {

namespace {

using Bytes = std::vector<std::uint8_t>;
using core::Json;

template <class T>
Bytes bytes_of(const std::vector<T>& v) {
    Bytes b(v.size() * sizeof(T));
    if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// Buffers and their table entries; offsets are given when the file is laid out.
struct Buffers {
    std::vector<Json> entries;
    std::vector<Bytes> data;

    Json add(Json entry, Bytes bytes) {
        entry["n"] = bytes.size();
        entries.push_back(std::move(entry));
        data.push_back(std::move(bytes));
        return Json{{"$", entries.size() - 1}};
    }
    std::size_t next() const { return entries.size(); }

    Bytes layout(bool descending, Json& table) {
        DvbBinary bin;
        std::vector<std::uint64_t> offsets(data.size());
        for (std::size_t k = 0; k < data.size(); ++k) {
            const std::size_t i = descending ? data.size() - 1 - k : k;
            offsets[i] = bin.add(data[i], 16);
        }
        table = Json::array();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Json e = entries[i];
            e["o"] = offsets[i];
            table.push_back(std::move(e));
        }
        return std::move(bin.bytes);
    }
};

struct Grid {
    std::vector<float> positions;  // x, y, z
    std::vector<std::uint32_t> indices;
    std::size_t vertices = 0;
};

Grid grid(unsigned n, float x0, float z0, float phase) {
    Grid g;
    g.vertices = std::size_t(n + 1) * (n + 1);
    for (unsigned z = 0; z <= n; ++z)
        for (unsigned x = 0; x <= n; ++x)
            g.positions.insert(g.positions.end(), {x0 + float(x), std::sin(float(x) * 0.3f + phase) * 2.0f,
                                                   z0 + float(z)});
    for (unsigned z = 0; z < n; ++z)
        for (unsigned x = 0; x < n; ++x) {
            const std::uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            g.indices.insert(g.indices.end(), {a, b, c, b, d, c});
        }
    meshopt_optimizeVertexCache(g.indices.data(), g.indices.data(), g.indices.size(), g.vertices);
    return g;
}

Bytes encode_vertices(const Bytes& raw, std::size_t count, std::size_t stride) {
    meshopt_encodeVertexVersion(0);
    Bytes b(meshopt_encodeVertexBufferBound(count, stride));
    b.resize(meshopt_encodeVertexBuffer(b.data(), b.size(), raw.data(), count, stride));
    return b;
}

Bytes encode_triangles(const std::vector<std::uint32_t>& idx, std::size_t vertices) {
    meshopt_encodeIndexVersion(1);
    Bytes b(meshopt_encodeIndexBufferBound(idx.size(), vertices));
    b.resize(meshopt_encodeIndexBuffer(b.data(), b.size(), idx.data(), idx.size()));
    return b;
}

Bytes encode_sequence(const std::vector<std::uint32_t>& idx, std::size_t vertices) {
    Bytes b(meshopt_encodeIndexSequenceBound(idx.size(), vertices));
    b.resize(meshopt_encodeIndexSequence(b.data(), b.size(), idx.data(), idx.size()));
    return b;
}

Json entry(const char* t, unsigned c) { return Json{{"t", t}, {"c", c}}; }

Json mesh(Buffers& buf, unsigned k, unsigned n) {
    const Grid g = grid(n, float(k % 4) * float(n), float(k / 4) * float(n), float(k));
    const std::size_t nv = g.vertices;
    Json attrs = Json::object();
    Json m{{"mat", k % 5}, {"name", "mesh" + std::to_string(k)}, {"shadow", k % 2 == 0}, {"receive", true},
           {"order", int(k) - 2}, {"n", nv}};
    const std::size_t position_buffer = buf.next();
    switch (k % 4) {
        case 0:  // raw positions and raw 32-bit indices
            attrs["position"] = buf.add(entry("f32", 3), bytes_of(g.positions));
            m["index"] = buf.add(entry("u32", 1), bytes_of(g.indices));
            break;
        case 1: {  // compressed vertices, triangle indices
            Json e = entry("f32", 3);
            e["mode"] = "vertex";
            e["stride"] = 12;
            e["k"] = nv;
            attrs["position"] = buf.add(e, encode_vertices(bytes_of(g.positions), nv, 12));
            Json i = entry("u16", 3);
            i["mode"] = "tri";
            i["k"] = g.indices.size() / 3;
            m["index"] = buf.add(i, encode_triangles(g.indices, nv));
            break;
        }
        case 2: {  // a dictionary of positions padded to 16-byte records, an index sequence
            Bytes records(nv * 16, 0);
            for (std::size_t v = 0; v < nv; ++v) std::memcpy(records.data() + v * 16, &g.positions[v * 3], 12);
            std::vector<std::uint32_t> order(nv);
            for (std::size_t v = 0; v < nv; ++v) order[v] = std::uint32_t(nv - 1 - v);
            std::vector<std::uint8_t> dict_records(nv * 16);
            for (std::size_t v = 0; v < nv; ++v)
                std::memcpy(dict_records.data() + v * 16, records.data() + order[v] * 16, 16);
            const Bytes vb = encode_vertices(dict_records, nv, 16);
            std::vector<std::uint32_t> lookup(nv);
            for (std::size_t v = 0; v < nv; ++v) lookup[order[v]] = std::uint32_t(v);
            const Bytes seq = encode_sequence(lookup, nv);
            Bytes stored(4);
            const auto len = std::uint32_t(vb.size());
            std::memcpy(stored.data(), &len, 4);
            stored.insert(stored.end(), vb.begin(), vb.end());
            stored.insert(stored.end(), seq.begin(), seq.end());
            Json e = entry("f32", 3);
            e["mode"] = "dict";
            e["stride"] = 16;
            e["unique"] = nv;
            e["k"] = nv;
            attrs["position"] = buf.add(e, stored);
            // Heights as a two-entry dictionary of delta-coded steps: expanded before summing.
            const Bytes steps = {1, 0, 0, 0, 2, 0, 0, 0};
            const Bytes step_records = encode_vertices(steps, 2, 4);
            std::vector<std::uint32_t> alternate(nv);
            for (std::size_t v = 0; v < nv; ++v) alternate[v] = std::uint32_t(v % 2);
            const Bytes alternate_seq = encode_sequence(alternate, 2);
            Bytes hstored(4);
            const auto hlen = std::uint32_t(step_records.size());
            std::memcpy(hstored.data(), &hlen, 4);
            hstored.insert(hstored.end(), step_records.begin(), step_records.end());
            hstored.insert(hstored.end(), alternate_seq.begin(), alternate_seq.end());
            Json he = entry("f32", 1);
            he["st"] = "u16";
            he["mode"] = "dict";
            he["stride"] = 4;
            he["unique"] = 2;
            he["k"] = nv;
            he["q"] = Json{{"kind", "delta16"}, {"min", {0.0}}, {"scale", {0.5}}};
            attrs["height"] = buf.add(he, hstored);
            Json i = entry("u32", 1);
            i["mode"] = "index";
            i["k"] = g.indices.size();
            m["index"] = buf.add(i, encode_sequence(g.indices, nv));
            break;
        }
        default: {  // 16-bit quantized positions, 16-bit raw indices
            std::vector<std::uint16_t> q(nv * 3);
            for (std::size_t v = 0; v < nv * 3; ++v) q[v] = std::uint16_t(std::lround((g.positions[v] + 100.0f) * 64.0f));
            Json e = entry("f32", 3);
            e["st"] = "u16";
            e["k"] = nv;
            e["q"] = Json{{"kind", "unorm16"}, {"min", {-100.0, -100.0, -100.0}}, {"scale", {1.0 / 64, 1.0 / 64, 1.0 / 64}}};
            attrs["position"] = buf.add(e, bytes_of(q));
            std::vector<std::uint16_t> i16(g.indices.begin(), g.indices.end());
            m["index"] = buf.add(entry("u16", 1), bytes_of(i16));
            break;
        }
    }
    // Octahedral normals (all up), 8-bit colours, uvs that fall back to the positions.
    std::vector<std::int16_t> oct(nv * 2, 0);
    Json ne = entry("i16", 3);
    ne["sc"] = 2;
    ne["norm"] = true;
    ne["k"] = nv;
    ne["q"] = Json{{"kind", "oct16"}};
    attrs["normal"] = buf.add(ne, bytes_of(oct));
    Bytes colours(nv * 3);
    for (std::size_t v = 0; v < colours.size(); ++v) colours[v] = std::uint8_t(v * 7 + k);
    Json ce = entry("f32", 3);
    ce["st"] = "u8";
    ce["k"] = nv;
    ce["q"] = Json{{"kind", "color8"}};
    attrs["color"] = buf.add(ce, colours);
    if (k % 4 == 0) {
        std::vector<float> uv(nv * 2);
        for (std::size_t v = 0; v < nv; ++v) {
            uv[2 * v] = v % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f;
            uv[2 * v + 1] = 0.25f;
        }
        Json ue = entry("f32", 2);
        ue["q"] = Json{{"kind", "xz"}, {"source", position_buffer}};
        attrs["uv"] = buf.add(ue, bytes_of(uv));
    }
    m["attrs"] = std::move(attrs);
    m["bounds"] = {0, -2, 0, float(n), 2, float(n)};
    return m;
}

// Lamp posts drawn as instances: transforms without their constant row.
Json lamp_mesh(Buffers& buf) {
    std::vector<float> affine;
    for (int i = 0; i < 3; ++i) affine.insert(affine.end(), {1, 0, 0, 0, 1, 0, 0, 0, 1, float(10 * i), 0, 5});
    Json e = entry("f32", 16);
    e["sc"] = 12;
    e["k"] = 3;
    e["q"] = Json{{"kind", "affine"}};
    Json m{{"mat", 2}, {"prop", "lamp"}, {"kind", "line_segments"}, {"poles", Json::array({1})}};
    m["matrices"] = buf.add(e, bytes_of(affine));
    return m;
}

}  // namespace

std::vector<std::uint8_t> dvb_chunk_file(const ChunkFixtureOptions& o) {
    Buffers buf;
    Json doc{{"magic", o.magic}, {"key", "12_7"}, {"version", 2}, {"bounds", {0, 0, 256, 256}},
             {"cell", {0, 0, 256, 256}}, {"terrain_material", 4}};
    Json meshes = Json::array();
    for (unsigned k = 0; k < o.meshes; ++k) meshes.push_back(mesh(buf, k, o.grid));
    meshes.push_back(lamp_mesh(buf));
    doc["meshes"] = std::move(meshes);

    // Walls: four per building (its outline), then a few free posts.
    std::vector<std::uint32_t> ids;
    std::vector<double> seg;
    Json buildings = Json::array();
    for (unsigned b = 0; b < o.buildings; ++b) {
        const double x = 20.0 * b, z = 40.0;
        const double c[4][2] = {{x, z}, {x + 6, z}, {x + 6, z + 4}, {x, z + 4}};
        const auto first = std::uint32_t(ids.size());
        for (int e = 0; e < 4; ++e) {
            ids.push_back(std::uint32_t(ids.size()));
            seg.insert(seg.end(), {c[e][0], c[e][1], c[(e + 1) % 4][0], c[(e + 1) % 4][1], 3.5});
        }
        Json p = Json::array();
        if (b % 3 != 2)
            for (const auto& pt : c) p.insert(p.end(), {pt[0], pt[1]});
        buildings.push_back(Json{{"id", b},
                                 {"p", p},
                                 {"seg0", first},
                                 {"segN", 4},
                                 {"h", 3.0 + b},
                                 {"hr", 6.0},
                                 {"s", double(o.buildings - b)},
                                 {"y", 2.0 * b},
                                 {"hz", b % 2 == 0},
                                 {"cx", x + 3},
                                 {"cz", z + 2},
                                 {"sturdy", b % 2 ? "light" : "heavy"},
                                 {"t", b % 4 == 1 ? "garage" : "retail"},
                                 {"u", "w"},
                                 {"extra", Json{{"a", 1}}}});
    }
    for (int post = 0; post < 2; ++post) {
        ids.push_back(std::uint32_t(ids.size()));
        seg.insert(seg.end(), {200.0, 10.0 + post, 201.0, 10.0 + post, 1.0});
    }
    doc["buildings"] = std::move(buildings);
    doc["segments"] = Json{{"ids", buf.add(entry("u32", 1), bytes_of(ids))},
                           {"data", buf.add(entry("f64", 1), bytes_of(seg))}};
    doc["circles"] = Json{{"ids", {7, 8}}, {"data", {5, 6, 1.5, 9, 9, 0.25}}};

    std::vector<std::int32_t> pos = {1500, -200, 3000, 4000, 100, 5000};
    std::vector<std::uint16_t> at = {10000, 5000, 65535, 12000, 10000, 0};
    std::vector<std::uint8_t> fl = {0x80, 0x01};
    doc["trees"] = Json{{"kinds", Json::array({Json::array({"oak", "quercus"}), Json::array({"pine", "pinus"})})},
                        {"pos", buf.add(entry("i32", 3), bytes_of(pos))},
                        {"at", buf.add(entry("u16", 3), bytes_of(at))},
                        {"fl", buf.add(entry("u8", 1), fl)}};

    std::vector<float> heights(9, 1.5f);
    std::vector<std::int8_t> normals(27, 0);
    doc["terrain"] = Json::array({Json{{"x0", 0}, {"z0", 0}, {"size", 256}, {"step", 128}, {"n", 3},
                           {"heights", buf.add(entry("f32", 1), bytes_of(heights))},
                           {"normals", buf.add(entry("i8", 3), bytes_of(normals))}}});
    std::vector<float> pv = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    doc["physics"] = Json::array({Json{{"key", "p0"}, {"x0", 0}, {"z0", 0}, {"scale", 1},
                           {"v", buf.add(entry("f32", 3), bytes_of(pv))}, {"i", {0, 1, 3, 2, 1, 3}},
                           {"light", Json::array({Json::array({Json{{"id", 3}, {"ax", 0}, {"az", 0}, {"bx", 1}, {"bz", 0}, {"h", 2}}})})}}});

    std::vector<std::int16_t> d = {0, 0, 0, 500, 500, 5000, 0, 0, 500, 500, 5000, 0, 0, 500, 500};
    doc["ditch_strips"] = Json::array({Json{{"mat_bank", 1}, {"mat_water", 2},
                                {"runs", Json::array({Json{{"n", 3}, {"hw", 1.0}, {"first", {100000, 50000, 0}}}})},
                                {"d", buf.add(entry("i16", 5), bytes_of(d))}}});
    doc["ditches"] = Json::array({Json{{"pts", {1, 2, 3, 4}}, {"seg0", 3}, {"w", 0.5}}});
    doc["gardens"] = Json::array({Json{{"id", "1:north"}, {"building", 2}}, nullptr});
    doc["areas"] = Json::array({Json{{"k", "water"}, {"p", {0, 0, 1, 0, 1, 1}}, {"id", 4}}});

    Json table;
    const Bytes binary = buf.layout(o.descending, table);
    const Json header{{"buffers", table}, {"doc", doc}};
    return dvb_file("DVB2", header.dump(), binary);
}

}  // namespace dv::testkit
