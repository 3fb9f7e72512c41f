#include "dv-data/ditch_mesh.hpp"

#include "dv-core/num.hpp"
#include "dv-data/dvb_container.hpp"
#include "dv-data/dvb_doc.hpp"

#include <cmath>
#include <limits>

namespace dv::data {

namespace {

struct RunPoint {
    double x, z, y, left, right;
};

void add_vertex(DitchMeshLists& l, double x, double y, double z, float r, float g, float b) {
    l.positions.insert(l.positions.end(), {float(x), float(y), float(z)});
    l.colors.insert(l.colors.end(), {r, g, b});
    l.uvs.insert(l.uvs.end(), {float(x), float(z)});
}

// Both triangles of the quad in both windings: ditch banks are seen from either side.
void add_quad(DitchMeshLists& l, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    l.quads.push_back({a, b, c, d});
    l.indices.insert(l.indices.end(), {a, b, c, a, c, d, a, c, b, a, d, c});
}

std::uint32_t vertex_count(const DitchMeshLists& l) { return static_cast<std::uint32_t>(l.positions.size() / 3); }

double reed_hash(double x, double z) {
    const auto m = static_cast<std::uint32_t>(saturating_cast<std::int32_t>(std::floor(3.0 * x + 0.5)));
    const auto n = static_cast<std::uint32_t>(saturating_cast<std::int32_t>(std::floor(3.0 * z + 0.5)));
    std::uint32_t h = (m * 73856093u) ^ (n * 19349663u);
    h = ((h >> 16) ^ h ^ 0x3du) * 9u;
    h ^= h >> 4;
    h *= 668265261u;
    return double(h ^ (h >> 15)) / 4294967296.0;
}

void add_reeds(DitchMeshLists& bank, double x, double z, double y, double hw, double jx, double jz, double p) {
    const bool pale = p < 0.07;
    const float r = pale ? 1.25f : 0.75f, g = pale ? 1.05f : 0.9f, b = pale ? 0.75f : 0.55f;
    const double side = p < 0.15 ? 1.0 : -1.0;
    const double cx = x + side * 0.6 * hw * jx;
    const double cz = z + side * 0.6 * hw * jz;
    const double yb = y - 0.54;
    const auto thousandths = static_cast<std::int64_t>(std::floor(1000.0 * p));
    for (int m = 0; m < 6; ++m) {
        const double th = 1.1 * m + 100.0 * p;
        const double height = 1.0 + 0.12 * double((37 * m + thousandths) % 7);
        const double c = std::cos(th), s = std::sin(th);
        const std::uint32_t a = vertex_count(bank);
        bank.positions.insert(bank.positions.end(),
                              {float(cx + 0.3 * c - 0.04 * s), float(yb), float(cz + 0.3 * s + 0.04 * c),
                               float(cx + 0.3 * c + 0.04 * s), float(yb), float(cz + 0.3 * s - 0.04 * c),
                               float(cx + 0.2 * c), float(yb + height), float(cz + 0.2 * s)});
        for (int k = 0; k < 3; ++k) bank.colors.insert(bank.colors.end(), {r, g, b});
        bank.uvs.insert(bank.uvs.end(), {0.3f, 0.3f, 0.31f, 0.3f, 0.3f, 0.31f});
        bank.indices.insert(bank.indices.end(), {a, a + 1, a + 2, a, a + 2, a + 1});
    }
}

void build_run(const DitchRunRaw& run, std::span<const std::int16_t> d, DitchMeshLists& bank, DitchMeshLists& water) {
    const std::size_t n = run.n;
    std::vector<RunPoint> pts;
    pts.reserve(n);
    std::int64_t x = run.first[0], z = run.first[1], y = run.first[2];
    for (std::size_t k = 0; k < n; ++k) {
        const std::int16_t* v = d.data() + 5 * k;
        if (k > 0) {
            x += v[0];
            z += v[1];
            y += v[2];
        }
        pts.push_back({double(x) / 1000.0, double(z) / 1000.0, double(y) / 1000.0, double(y + v[3]) / 1000.0,
                       double(y + v[4]) / 1000.0});
    }
    double total = 0.0;
    for (std::size_t k = 1; k < n; ++k) total += std::hypot(pts[k].x - pts[k - 1].x, pts[k].z - pts[k - 1].z);

    const double hw = run.hw;
    double walked = 0.0;
    std::uint32_t prev_bank = 0, prev_water = 0;
    bool prev_full = false;
    for (std::size_t i = 0; i < n; ++i) {
        const RunPoint& p = pts[i];
        if (i > 0) walked += std::hypot(p.x - pts[i - 1].x, p.z - pts[i - 1].z);
        const RunPoint& a = pts[i == 0 ? 0 : i - 1];
        const RunPoint& b = pts[std::min(i + 1, n - 1)];
        const double dx = b.x - a.x, dz = b.z - a.z;
        double e = std::hypot(dx, dz);
        if (e == 0.0) e = 1.0;
        const double jx = -dz / e, jz = dx / e;
        const double fade_in = run.a ? walked / 3.0 : 1.0;
        const double fade_out = run.b ? (total - walked) / 3.0 : 1.0;
        const double depth = std::clamp(std::min(fade_in, fade_out), 0.0, 1.0);
        const double t = p.y - 0.6 * depth;
        const bool full = depth > 0.85;

        const std::uint32_t base = vertex_count(bank);
        const double offsets[4] = {-(hw + 1.2), -0.55 * hw, 0.55 * hw, hw + 1.2};
        const double heights[4] = {p.left + 0.06, t - 0.1, t - 0.1, p.right + 0.06};
        for (int k = 0; k < 4; ++k) {
            const bool outer = k == 0 || k == 3;
            add_vertex(bank, p.x + offsets[k] * jx, heights[k], p.z + offsets[k] * jz, outer ? 1.0f : 0.55f,
                       outer ? 1.0f : 0.58f, outer ? 1.0f : 0.48f);
        }
        for (const double s : {-0.55 * hw, 0.55 * hw})
            add_vertex(bank, p.x + s * jx, t - 0.12, p.z + s * jz, 0.3f, 0.26f, 0.2f);
        const std::uint32_t wbase = vertex_count(water);
        if (full)
            for (const double s : {0.62 * hw, -0.62 * hw})
                add_vertex(water, p.x + s * jx, p.y - 0.54, p.z + s * jz, 0.0f, 0.0f, 0.0f);
        if (i > 0) {
            const std::uint32_t q = prev_bank, c = base;
            add_quad(bank, q, c, c + 1, q + 1);
            add_quad(bank, q + 2, c + 2, c + 3, q + 3);
            add_quad(bank, q + 4, c + 4, c + 5, q + 5);
            if (full && prev_full) add_quad(water, prev_water, wbase, wbase + 1, prev_water + 1);
        }
        const double hash = reed_hash(p.x, p.z);
        if (hash < 0.3 && full) add_reeds(bank, p.x, p.z, p.y, hw, jx, jz, hash);
        prev_bank = base;
        prev_water = wbase;
        prev_full = full;
    }
}

std::array<double, 3> sub(const float* a, const float* b) { return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]}; }

}  // namespace

std::optional<DitchMeshes> build_ditch_meshes(const DitchStripRaw& strip) {
    if (!strip.d.array) return std::nullopt;
    const auto* d = std::get_if<std::vector<std::int16_t>>(&strip.d.array->data);
    if (!d) return std::nullopt;
    std::uint64_t points = 0;
    for (const DitchRunRaw& r : strip.runs) points += r.n;
    if (points > std::numeric_limits<std::uint64_t>::max() / 5 || d->size() != 5 * points) return std::nullopt;

    DitchMeshLists bank, water;
    std::size_t offset = 0;
    for (const DitchRunRaw& r : strip.runs) {
        if (r.n >= 2) build_run(r, std::span<const std::int16_t>(*d).subspan(5 * offset, 5 * std::size_t(r.n)), bank, water);
        offset += r.n;
    }
    if (bank.indices.empty()) return std::nullopt;
    DitchMeshes out{build_ditch_strip_mesh(strip.mat_bank, strip.shadow, strip.receive, bank, true), std::nullopt};
    if (!water.indices.empty())
        out.water = build_ditch_strip_mesh(strip.mat_water, strip.shadow, strip.receive, water, false);
    return out;
}

ChunkMesh build_ditch_strip_mesh(std::uint32_t material, bool shadow, bool receive, const DitchMeshLists& lists,
                                 bool with_surface) {
    const std::size_t count = lists.positions.size() / 3;
    std::vector<double> acc(count * 3, 0.0);
    if (with_surface) {
        const float* p = lists.positions.data();
        for (const auto& q : lists.quads) {
            for (const auto& tri : {std::array{q[0], q[1], q[2]}, std::array{q[0], q[2], q[3]}}) {
                if (tri[0] >= count || tri[1] >= count || tri[2] >= count) continue;
                const auto e1 = sub(p + 3 * tri[1], p + 3 * tri[0]);
                const auto e2 = sub(p + 3 * tri[2], p + 3 * tri[0]);
                double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0]};
                if (n[1] < 0.0)
                    for (double& c : n) c = -c;
                for (const std::uint32_t v : tri)
                    for (int k = 0; k < 3; ++k) acc[3 * v + k] += n[k];
            }
        }
    }
    std::vector<std::int16_t> normals(count * 3);
    for (std::size_t v = 0; v < count; ++v) {
        double* n = &acc[3 * v];
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        double u[3] = {0.0, 1.0, 0.0};
        if (len > 1e-12)
            for (int k = 0; k < 3; ++k) u[k] = n[k] / len;
        for (int k = 0; k < 3; ++k)
            normals[3 * v + k] = saturating_cast<std::int16_t>(std::round(u[k] * 32767.0));
    }

    MeshGeometry g;
    set_mesh_attribute(g.attributes, "position", lists.positions, 3, false);
    set_mesh_attribute(g.attributes, "normal", std::move(normals), 3, true);
    if (with_surface) {
        set_mesh_attribute(g.attributes, "color", lists.colors, 3, false);
        set_mesh_attribute(g.attributes, "uv", lists.uvs, 2, false);
    }
    if (count < 65536) g.index = IndexBuffer{std::vector<std::uint16_t>(lists.indices.begin(), lists.indices.end())};
    else g.index = IndexBuffer{lists.indices};
    g.vertex_count = static_cast<std::uint32_t>(count);

    std::array<float, 6> bounds{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
    for (std::size_t v = 0; v < count; ++v)
        for (int k = 0; k < 3; ++k) {
            const float c = lists.positions[3 * v + k];
            bounds[k] = std::fmin(bounds[k], c);
            bounds[3 + k] = std::fmax(bounds[3 + k], c);
        }

    ChunkMesh m;
    m.geometry = std::move(g);
    m.name = "ditches";
    m.mat = material;
    m.shadow = shadow;
    m.receive = receive;
    m.bounds = bounds;
    return m;
}

std::vector<std::vector<float>> collect_rings(std::vector<ditch::Ring> rings) {
    std::vector<std::vector<float>> out;
    for (ditch::Ring& r : rings) {
        if (!r.p) continue;
        auto values = TypedArray::into_f32_vec(std::move(r.p->array));
        if (values.size() > 5) out.push_back(std::move(values));
    }
    return out;
}

Result<std::vector<std::vector<float>>> read_ring_doc(std::span<const std::uint8_t> bytes) {
    if (!is_dvb_document(bytes)) return std::vector<std::vector<float>>{};
    // The ditch profile drops the rings' points, so the ring document is read whole.
    auto doc = dvb_decode(bytes);
    if (!doc) return fail(doc.error().display());
    auto rings = read_buildings_doc(std::move(*doc));
    if (!rings) return fail(std::move(rings.error()));
    return collect_rings(std::move(rings->buildings));
}

}  // namespace dv::data
