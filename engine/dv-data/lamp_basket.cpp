#include "dv-data/lamp_basket.hpp"

#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::data {

namespace {

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 normalize(V3 a) { return a * (1.0f / std::max(length(a), 1e-6f)); }

struct Cluster {
    std::vector<std::size_t> parts;
    float sx = 0, sz = 0, count = 0;
    float top = -3.4028235e38f;
    float cx = 0, cz = 0;
    bool near(float x, float z) const {
        return std::abs(sx / count - x) < 1.0f && std::abs(sz / count - z) < 1.0f;
    }
};

struct Part {
    std::uint32_t shape = 0;  // 0 bloom, 1 trailing leaves, 2 dome, 3 rod
    V3 a, b;
    float thickness = 0;
    float sx = 0, sy = 0, sz = 0, count = 0;
    std::uint8_t code = 0;
    V3 mean() const { return {sx / count, sy / count, sz / count}; }
};

struct Lamp {
    float x, z;
};

std::vector<Lamp> collect_lamps(const std::vector<ChunkMesh>& meshes) {
    std::vector<Lamp> lamps;
    for (const ChunkMesh& m : meshes) {
        if (!m.prop || !m.prop->is_string() || !m.instances) continue;
        const auto& p = m.prop->get_ref<const std::string&>();
        if (p != "lantern" && p != "lamp") continue;
        const auto& mat = m.instances->matrices;
        for (std::size_t i = 0; i + 16 <= mat.size(); i += 16) lamps.push_back({mat[i + 12], mat[i + 14]});
    }
    return lamps;
}

const MeshAttribute* attribute(const MeshGeometry& g, const char* name) {
    const auto it = g.attributes.find(name);
    return it == g.attributes.end() ? nullptr : &it->second;
}

std::vector<float> read_f32(const MeshAttribute& a) {
    return read_attribute_f32(*a.source.array, a.scale, a.normalized);
}

std::uint64_t process_mesh(ChunkMesh& mesh, const std::vector<Lamp>& lamps) {
    if (!mesh.layer || *mesh.layer != "furniture" || mesh.instances || !mesh.geometry) return 0;
    MeshGeometry& g = *mesh.geometry;
    const MeshAttribute* pos = attribute(g, "position");
    const MeshAttribute* nrm = attribute(g, "normal");
    const MeshAttribute* col = attribute(g, "color");
    if (!pos || !nrm || !col || !pos->source.array || !nrm->source.array || !col->source.array) return 0;
    if (pos->size != 3 || nrm->size != 3 || col->size < 3) return 0;
    const ElemType ct = col->source.array->type();
    if (!((ct == ElemType::U8 && col->normalized) || ct == ElemType::F32)) return 0;

    const std::vector<float> positions = read_f32(*pos);
    const std::size_t n = positions.size() / 3;
    const std::vector<float> colours = read_f32(*col);
    const std::size_t cs = col->size;
    if (colours.size() < 3 || !basket_part_code(colours[0], colours[1], colours[2])) return 0;
    if (colours.size() / cs < n || attribute_vertex_count(*nrm) != n) return 0;
    const std::vector<float> normals_in = read_f32(*nrm);

    std::vector<std::uint8_t> codes(n);
    bool any_body = false;
    for (std::size_t v = 0; v < n; ++v) {
        const auto c = basket_part_code(colours[v * cs], colours[v * cs + 1], colours[v * cs + 2]);
        if (!c) return 0;
        codes[v] = *c;
        any_body |= *c == 0;
    }
    if (!any_body) return 0;

    std::vector<V3> p(n), nm(n), rgb(n);
    for (std::size_t v = 0; v < n; ++v) {
        p[v] = {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
        nm[v] = {normals_in[3 * v], normals_in[3 * v + 1], normals_in[3 * v + 2]};
        rgb[v] = {colours[v * cs], colours[v * cs + 1], colours[v * cs + 2]};
    }

    // Baskets from body vertices.
    std::vector<Cluster> baskets;
    for (std::size_t v = 0; v < n; ++v) {
        if (codes[v] != 0) continue;
        Cluster* target = nullptr;
        if (!baskets.empty() && baskets.back().near(p[v].x, p[v].z)) target = &baskets.back();
        for (std::size_t k = 0; !target && k < baskets.size(); ++k)
            if (baskets[k].near(p[v].x, p[v].z)) target = &baskets[k];
        if (!target) target = &baskets.emplace_back();
        target->sx += p[v].x;
        target->sz += p[v].z;
        target->count += 1.0f;
        target->top = std::max(target->top, p[v].y);
    }
    for (Cluster& b : baskets) {
        b.cx = b.sx / b.count;
        b.cz = b.sz / b.count;
    }

    // Every vertex's basket: the previous vertex's when close, else the nearest within 0.6 m.
    constexpr std::size_t kNone = std::size_t(-1);
    std::vector<std::size_t> basket_of(n, kNone);
    for (std::size_t v = 0; v < n; ++v) {
        const auto dist = [&](std::size_t k) { return std::hypot(baskets[k].cx - p[v].x, baskets[k].cz - p[v].z); };
        if (v > 0 && basket_of[v - 1] != kNone && dist(basket_of[v - 1]) < 0.45f) {
            basket_of[v] = basket_of[v - 1];
            continue;
        }
        float best = 0.6f;
        for (std::size_t k = 0; k < baskets.size(); ++k) {
            const float d = dist(k);
            if (d < best) {
                best = d;
                basket_of[v] = k;
            }
        }
    }

    // Flower and leaf blobs.
    std::vector<Part> parts;
    std::vector<std::size_t> part_of(n, kNone);
    for (std::size_t v = 0; v < n; ++v) {
        if (codes[v] == 0 || basket_of[v] == kNone) continue;
        Cluster& b = baskets[basket_of[v]];
        std::size_t found = kNone;
        for (const std::size_t k : b.parts) {
            const Part& q = parts[k];
            if (q.code != codes[v]) continue;
            const V3 m = q.mean();
            if (std::abs(m.x - p[v].x) <= 0.26f && std::abs(m.y - p[v].y) <= 0.26f &&
                std::abs(m.z - p[v].z) <= 0.26f) {
                found = k;
                break;
            }
        }
        if (found == kNone) {
            found = parts.size();
            parts.push_back(Part{});
            parts.back().code = codes[v];
            b.parts.push_back(found);
        }
        Part& q = parts[found];
        q.sx += p[v].x;
        q.sy += p[v].y;
        q.sz += p[v].z;
        q.count += 1.0f;
        part_of[v] = found;
    }

    // Shapes, and the baskets that hang from a lamp.
    bool hung = false;
    for (Cluster& b : baskets) {
        for (const std::size_t k : b.parts) parts[k].shape = parts[k].code == 5 ? 1 : 0;
        const Lamp* lamp = nullptr;
        float lamp_d = 0;
        for (const Lamp& l : lamps) {
            const float d = std::hypot(l.x - b.cx, l.z - b.cz);
            if (!(std::abs(d - 0.32f) < 0.12f)) continue;
            if (!lamp || d < lamp_d) {
                lamp = &l;
                lamp_d = d;
            }
        }
        if (!lamp || b.parts.size() <= 8) continue;
        hung = true;
        const float lx = lamp->x, lz = lamp->z;
        const float ux0 = lx - b.cx, uz0 = lz - b.cz;
        const float ul = std::max(std::hypot(ux0, uz0), 1e-6f);
        const float ux = ux0 / ul, uz = uz0 / ul;
        const float a0 = std::atan2(uz, ux) + std::numbers::pi_v<float> / 2.0f;
        const float angles[3] = {a0, a0 + 2.0f * std::numbers::pi_v<float> / 3.0f,
                                 a0 + 4.0f * std::numbers::pi_v<float> / 3.0f};
        std::vector<std::size_t> order = b.parts;
        std::stable_partition(order.begin(), order.end(), [&](std::size_t k) { return parts[k].code == 5; });
        const float top = b.top;
        const auto rod = [&](std::size_t k, V3 a, V3 e, float w) {
            parts[k].shape = 3;
            parts[k].a = a;
            parts[k].b = e;
            parts[k].thickness = w;
        };
        rod(order[0], {lx, top + 0.62f, lz}, {b.cx - 0.03f * ux, top + 0.62f, b.cz - 0.03f * uz}, 0.022f);
        rod(order[1], {lx, top + 0.32f, lz}, {lx - 0.2f * ux, top + 0.62f, lz - 0.2f * uz}, 0.0154f);
        for (int k = 0; k < 3; ++k)
            rod(order[2 + k], {b.cx, top + 0.62f, b.cz},
                {b.cx + 0.206f * std::cos(angles[k]), top, b.cz + 0.206f * std::sin(angles[k])}, 0.009f);
        parts[order[5]].shape = 2;
        for (std::size_t k = 6; k < order.size(); ++k) parts[order[k]].shape = 0;
    }

    // Vertex rewrite.
    for (std::size_t v = 0; v < n; ++v) {
        if (basket_of[v] == kNone) continue;
        const Cluster& b = baskets[basket_of[v]];
        if (codes[v] == 0) {
            const V3 c{b.cx, b.top, b.cz};
            p[v] = (p[v] - c) * 0.72f + c;
            rgb[v] = {0.05f, 0.045f, 0.035f};
            continue;
        }
        if (part_of[v] == kNone) continue;
        const Part& q = parts[part_of[v]];
        const V3 g = q.mean();
        const V3 l = (p[v] - g) * (1.0f / 0.11f);
        const float depth = std::max(b.top - g.y, 0.0f);
        switch (q.shape) {
            case 0: {
                const V3 c{b.cx + (g.x - b.cx) * 0.72f, b.top + 0.07f - 0.35f * depth, b.cz + (g.z - b.cz) * 0.72f};
                p[v] = c + l * 0.06f;
                break;
            }
            case 1: {
                const V3 c{b.cx + (g.x - b.cx) * 0.85f, b.top - 0.1f - depth, b.cz + (g.z - b.cz) * 0.85f};
                p[v] = c + l * 0.06f;
                break;
            }
            case 2:
                p[v] = {b.cx + 0.2f * l.x, b.top + 0.03f + 0.08f * l.y, b.cz + 0.2f * l.z};
                nm[v] = normalize({nm[v].x / 0.2f, nm[v].y / 0.08f, nm[v].z / 0.2f});
                rgb[v] = {0.03f, 0.085f, 0.02f};
                break;
            default: {
                const float t = std::max(length(q.b - q.a), 1e-4f);
                const V3 vv = (q.b - q.a) * (1.0f / t);
                const V3 r = std::abs(vv.y) > 0.9f ? V3{1, 0, 0} : V3{0, 1, 0};
                const V3 u = normalize(cross(vv, r));
                const V3 w = cross(u, vv);
                const V3 mid = (q.a + q.b) * 0.5f;
                const float h = t / 2.0f, rr = q.thickness / 2.0f;
                const V3 nv = nm[v];
                p[v] = mid + vv * (l.x * h) + u * (l.y * rr) + w * (l.z * rr);
                nm[v] = normalize(vv * (nv.x / h) + u * (nv.y / rr) + w * (nv.z / rr));
                rgb[v] = {0.03f, 0.033f, 0.035f};
                break;
            }
        }
    }

    const auto flat = [&](const std::vector<V3>& src) {
        std::vector<float> out;
        out.reserve(src.size() * 3);
        for (const V3& a : src) out.insert(out.end(), {a.x, a.y, a.z});
        return out;
    };
    g.attributes.insert_or_assign("position", float_attribute(flat(p)));
    g.attributes.insert_or_assign("normal", float_attribute(flat(nm)));
    g.attributes.insert_or_assign("color", float_attribute(flat(rgb)));
    if (hung && mesh.bounds) (*mesh.bounds)[4] += 0.642f;
    return baskets.size();
}

}  // namespace

std::optional<std::uint8_t> basket_part_code(float r, float g, float b) {
    const auto q = [](float c) { return saturating_cast<int>(std::clamp(std::round(c * 255.0f), 0.0f, 255.0f)); };
    static constexpr int kCodes[6][3] = {{7, 11, 4}, {147, 1, 7}, {196, 27, 85}, {226, 166, 11}, {231, 231, 231}, {37, 70, 12}};
    const int rgb[3] = {q(r), q(g), q(b)};
    for (std::uint8_t k = 0; k < 6; ++k)
        if (rgb[0] == kCodes[k][0] && rgb[1] == kCodes[k][1] && rgb[2] == kCodes[k][2]) return k;
    return std::nullopt;
}

std::uint64_t build_lamp_basket_mesh(std::vector<ChunkMesh>& meshes) {
    const std::vector<Lamp> lamps = collect_lamps(meshes);
    std::uint64_t total = 0;
    for (ChunkMesh& m : meshes) total += process_mesh(m, lamps);
    return total;
}

}  // namespace dv::data
