#include "dv-data/gamepack.hpp"

#include "dv-data/gamepack_reader.hpp"

#include <bit>

namespace dv::data {

namespace {

// Assigns the value of `expr` to `lhs`, or returns its error.
#define DV_GP_READ(lhs, expr)                                              \
    do {                                                                   \
        auto dv_gp_r = (expr);                                             \
        if (!dv_gp_r) return std::unexpected(std::move(dv_gp_r.error())); \
        lhs = std::move(*dv_gp_r);                                         \
    } while (0)

using Reader = GamePackReader;

// Reads `count` elements with `one`, appending to `out`.
template <class T, class F>
AssetResult<void> read_list(Reader& r, std::uint64_t min_bytes, std::vector<T>& out, F&& one) {
    std::uint32_t n = 0;
    DV_GP_READ(n, r.count(min_bytes));
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto e = one(r);
        if (!e) return std::unexpected(std::move(e.error()));
        out.push_back(std::move(*e));
    }
    return {};
}

AssetResult<ChunkSegment> segment(Reader& r) {
    ChunkSegment s;
    DV_GP_READ(s.id, r.u32());
    DV_GP_READ(s.ax, r.f64());
    DV_GP_READ(s.az, r.f64());
    DV_GP_READ(s.bx, r.f64());
    DV_GP_READ(s.bz, r.f64());
    DV_GP_READ(s.h, r.f32());
    return s;
}

AssetResult<ChunkCircle> circle(Reader& r) {
    ChunkCircle c;
    DV_GP_READ(c.id, r.u32());
    DV_GP_READ(c.x, r.f64());
    DV_GP_READ(c.z, r.f64());
    DV_GP_READ(c.radius, r.f64());
    return c;
}

AssetResult<Tree> tree(Reader& r) {
    Tree t;
    DV_GP_READ(t.kind, r.text());
    DV_GP_READ(t.species, r.text());
    for (double* v : {&t.x, &t.y, &t.z, &t.scale, &t.stretch, &t.rot}) DV_GP_READ(*v, r.f64());
    std::uint8_t solid = 0;
    DV_GP_READ(solid, r.u8());
    t.solid = solid == 1;
    return t;
}

AssetResult<LightWall> light_wall(Reader& r) {
    LightWall w;
    DV_GP_READ(w.id, r.u32());
    for (double* v : {&w.ax, &w.az, &w.bx, &w.bz, &w.h}) DV_GP_READ(*v, r.f64());
    return w;
}

AssetResult<PhysicsTile> physics_tile(Reader& r) {
    PhysicsTile t;
    DV_GP_READ(t.key, r.text());
    DV_GP_READ(t.x0, r.f64());
    DV_GP_READ(t.z0, r.f64());
    DV_GP_READ(t.scale, r.f64());
    DV_GP_READ(t.v, r.f32_list());
    DV_GP_READ(t.i, r.u32_list());
    auto lists = read_list(r, 4, t.light, [](Reader& rr) -> AssetResult<std::vector<LightWall>> {
        std::vector<LightWall> walls;
        if (auto e = read_list(rr, 44, walls, light_wall); !e) return std::unexpected(std::move(e.error()));
        return walls;
    });
    if (!lists) return std::unexpected(std::move(lists.error()));
    return t;
}

AssetResult<ChunkMesh> mesh(Reader& r) {
    ChunkMesh m;
    DV_GP_READ(m.name, r.optional_text());
    DV_GP_READ(m.mat, r.u32());
    std::uint8_t flags = 0;
    DV_GP_READ(flags, r.u8());
    m.shadow = (flags & 1) != 0;
    m.receive = (flags & 2) != 0;
    DV_GP_READ(m.order, r.i32());
    DV_GP_READ(m.layer, r.optional_text());
    DV_GP_READ(m.prop, r.optional_json());
    DV_GP_READ(m.lod, r.optional_text());
    std::uint8_t kind = 0;
    DV_GP_READ(kind, r.u8());
    m.kind = kind == 1 ? MeshKind::LineSegments : kind == 2 ? MeshKind::LineStrip : MeshKind::Triangles;
    std::optional<std::uint32_t> vertices;
    DV_GP_READ(vertices, r.optional_u32());
    if (vertices) m.geometry = MeshGeometry{std::nullopt, {}, std::nullopt, *vertices};
    DV_GP_READ(m.shared, r.optional_u32());
    DV_GP_READ(m.same_instances_as, r.optional_u32());
    std::uint8_t flag = 0;
    DV_GP_READ(flag, r.u8());
    if (flag == 1) {
        MeshInstances inst;
        DV_GP_READ(inst.matrices, r.f32_list());
        DV_GP_READ(flag, r.u8());
        if (flag == 1) DV_GP_READ(inst.colors, r.f32_list());
        DV_GP_READ(inst.poles, r.optional_json());
        m.instances = std::move(inst);
    }
    DV_GP_READ(flag, r.u8());
    if (flag == 1) {
        std::array<float, 6> b{};
        for (float& v : b) DV_GP_READ(v, r.f32());
        m.bounds = b;
    }
    return m;
}

AssetResult<ShedPart> shed_part(Reader& r) {
    ShedPart p;
    DV_GP_READ(p.seg0, r.u32());
    DV_GP_READ(p.seg_n, r.u32());
    std::uint8_t flags = 0;
    DV_GP_READ(flags, r.u8());
    DV_GP_READ(p.x, r.f64());
    DV_GP_READ(p.z, r.f64());
    for (float& v : p.values) DV_GP_READ(v, r.f32());
    const std::uint8_t kind = (flags >> 1) & 7;
    p.kind = kind == 7 ? 0 : kind;
    p.light = flags & 1;
    p.state = (flags >> 4) & 1;
    return p;
}

AssetResult<SmashBuilding> smash_building(Reader& r) {
    SmashBuilding b;
    DV_GP_READ(b.cx, r.f64());
    DV_GP_READ(b.cz, r.f64());
    DV_GP_READ(b.outline, r.f32_list());
    return b;
}

AssetResult<WallHeight> wall_height(Reader& r) {
    WallHeight w;
    DV_GP_READ(w.first, r.u32());
    DV_GP_READ(w.second, r.f32());
    return w;
}

// Index entries travel as four u32 words holding the box's f32 bits.
AssetResult<SmashIndexEntry> index_entry(Reader& r) {
    SmashIndexEntry e{};
    for (float& v : e) {
        std::uint32_t bits = 0;
        DV_GP_READ(bits, r.u32());
        v = std::bit_cast<float>(bits);
    }
    return e;
}

AssetResult<core::Json> json_entry(Reader& r) { return r.json_text(); }

}  // namespace

AssetResult<ChunkData> read_game_pack(std::span<const std::uint8_t> bytes) {
    Reader r(bytes);
    std::uint32_t version = 0;
    DV_GP_READ(version, r.read_header());
    ChunkData c;
    DV_GP_READ(c.key, r.text());
    std::uint8_t cell = 0;
    DV_GP_READ(cell, r.u8());
    if (cell == 1) {
        std::array<double, 4> v{};
        for (double& x : v) DV_GP_READ(x, r.f64());
        c.cell = v;
    }
    for (double& x : c.bounds) DV_GP_READ(x, r.f64());
    const auto lists = [&]() -> AssetResult<void> {
        if (auto e = read_list(r, 40, c.segments, segment); !e) return e;
        if (auto e = read_list(r, 28, c.circles, circle); !e) return e;
        if (auto e = read_list(r, 8, c.trees, tree); !e) return e;
        if (auto e = read_list(r, 8, c.physics, physics_tile); !e) return e;
        if (auto e = read_list(r, 8, c.meshes, mesh); !e) return e;
        if (auto e = read_list(r, 4, c.ditches, json_entry); !e) return e;
        if (auto e = read_list(r, 4, c.gardens, json_entry); !e) return e;
        if (version >= 3)
            if (auto e = read_list(r, 57, c.shed_parts, shed_part); !e) return e;
        if (version >= 4)
            if (auto e = read_list(r, 20, c.smash_buildings, smash_building); !e) return e;
        if (version >= 5) {
            if (auto e = read_list(r, 8, c.wall_heights, wall_height); !e) return e;
            if (auto e = read_list(r, 16, c.smash_index, index_entry); !e) return e;
        }
        return {};
    }();
    if (!lists) return std::unexpected(std::move(lists.error()));
    return c;
}

#undef DV_GP_READ

}  // namespace dv::data
