#include "testkit/gamepack_writer.hpp"

#include <bit>
#include <cstring>

namespace dv::testkit {

void GamePackBytes::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
}
void GamePackBytes::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
void GamePackBytes::f64(double v) {
    const auto b = std::bit_cast<std::uint64_t>(v);
    u32(std::uint32_t(b));
    u32(std::uint32_t(b >> 32));
}
void GamePackBytes::text(std::string_view s) {
    u32(std::uint32_t(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
}
void GamePackBytes::opt_text(const std::optional<std::string>& s) {
    u8(s ? 1 : 0);
    if (s) text(*s);
}
void GamePackBytes::opt_u32(std::optional<std::uint32_t> v) {
    u8(v ? 1 : 0);
    if (v) u32(*v);
}
void GamePackBytes::opt_json(const std::optional<core::Json>& v) {
    u8(v ? 1 : 0);
    if (v) text(v->dump());
}
void GamePackBytes::f32_list(const std::vector<float>& v) {
    u32(std::uint32_t(v.size()));
    for (float f : v) f32(f);
}
void GamePackBytes::u32_list(const std::vector<std::uint32_t>& v) {
    u32(std::uint32_t(v.size()));
    for (std::uint32_t x : v) u32(x);
}

std::vector<std::uint8_t> game_pack_file(const data::ChunkData& c, std::uint32_t version) {
    GamePackBytes w;
    w.bytes = {'D', 'V', 'G', 'P'};
    w.u32(version);
    w.text(c.key);
    w.u8(c.cell ? 1 : 0);
    if (c.cell)
        for (double v : *c.cell) w.f64(v);
    for (double v : c.bounds) w.f64(v);
    w.u32(std::uint32_t(c.segments.size()));
    for (const auto& s : c.segments) {
        w.u32(s.id);
        for (double v : {s.ax, s.az, s.bx, s.bz}) w.f64(v);
        w.f32(s.h);
    }
    w.u32(std::uint32_t(c.circles.size()));
    for (const auto& s : c.circles) {
        w.u32(s.id);
        for (double v : {s.x, s.z, s.radius}) w.f64(v);
    }
    w.u32(std::uint32_t(c.trees.size()));
    for (const auto& t : c.trees) {
        w.text(t.kind);
        w.text(t.species);
        for (double v : {t.x, t.y, t.z, t.scale, t.stretch, t.rot}) w.f64(v);
        w.u8(t.solid ? 1 : 0);
    }
    w.u32(std::uint32_t(c.physics.size()));
    for (const auto& t : c.physics) {
        w.text(t.key);
        for (double v : {t.x0, t.z0, t.scale}) w.f64(v);
        w.f32_list(t.v);
        w.u32_list(t.i);
        w.u32(std::uint32_t(t.light.size()));
        for (const auto& list : t.light) {
            w.u32(std::uint32_t(list.size()));
            for (const auto& l : list) {
                w.u32(l.id);
                for (double v : {l.ax, l.az, l.bx, l.bz, l.h}) w.f64(v);
            }
        }
    }
    w.u32(std::uint32_t(c.meshes.size()));
    for (const auto& m : c.meshes) {
        w.opt_text(m.name);
        w.u32(m.mat);
        w.u8(std::uint8_t((m.shadow ? 1 : 0) | (m.receive ? 2 : 0)));
        w.i32(m.order);
        w.opt_text(m.layer);
        w.opt_json(m.prop);
        w.opt_text(m.lod);
        w.u8(std::uint8_t(m.kind));
        w.opt_u32(m.geometry ? std::optional(m.geometry->vertex_count) : std::nullopt);
        w.opt_u32(m.shared);
        w.opt_u32(m.same_instances_as);
        w.u8(m.instances ? 1 : 0);
        if (m.instances) {
            w.f32_list(m.instances->matrices);
            w.u8(m.instances->colors ? 1 : 0);
            if (m.instances->colors) w.f32_list(*m.instances->colors);
            w.opt_json(m.instances->poles);
        }
        w.u8(m.bounds ? 1 : 0);
        if (m.bounds)
            for (float f : *m.bounds) w.f32(f);
    }
    w.u32(std::uint32_t(c.ditches.size()));
    for (const auto& d : c.ditches) w.text(d.dump());
    w.u32(std::uint32_t(c.gardens.size()));
    for (const auto& d : c.gardens) w.text(d.dump());
    if (version >= 3) {
        w.u32(std::uint32_t(c.shed_parts.size()));
        for (const auto& p : c.shed_parts) {
            w.u32(p.seg0);
            w.u32(p.seg_n);
            w.u8(std::uint8_t((p.light & 1) | ((p.kind & 7) << 1) | ((p.state & 1) << 4)));
            w.f64(p.x);
            w.f64(p.z);
            for (float f : p.values) w.f32(f);
        }
    }
    if (version >= 4) {
        w.u32(std::uint32_t(c.smash_buildings.size()));
        for (const auto& b : c.smash_buildings) {
            w.f64(b.cx);
            w.f64(b.cz);
            w.f32_list(b.outline);
        }
    }
    if (version >= 5) {
        w.u32(std::uint32_t(c.wall_heights.size()));
        for (const auto& [id, h] : c.wall_heights) {
            w.u32(id);
            w.f32(h);
        }
        w.u32(std::uint32_t(c.smash_index.size()));
        for (const auto& e : c.smash_index)
            for (float f : e) w.f32(f);
    }
    return w.bytes;
}

}  // namespace dv::testkit
