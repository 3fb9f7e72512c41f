#include "dv-data/tree_layer.hpp"

#include "dv-core/num.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/le_bytes.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-data/terrain_tile.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>

namespace dv::data {

namespace {
constexpr const char* kTruncated = "dv-tree: truncated";
}  // namespace

PackedTree TreePack::tree(std::uint32_t i) const {
    if (i >= count) throw std::out_of_range("assertion failed: i < self.n");
    const std::uint8_t* c = bytes.data() + columns;
    const std::size_t n = count;
    const double unit = size / 65536.0;
    PackedTree t;
    t.x = (le16(c + 2 * i) + 0.5) * unit + origin_x;
    t.z = (le16(c + 2 * n + 2 * i) + 0.5) * unit + origin_z;
    t.height = static_cast<float>(c[4 * n + i]) * 0.25f;
    t.crown = static_cast<float>(c[5 * n + i]) * 0.1f;
    t.species = c[6 * n + i];
    t.cls = c[7 * n + i];
    return t;
}

std::optional<TreeCell> TreePack::cell(std::uint32_t col, std::uint32_t row) const {
    if (!raster || col >= raster->width || row >= raster->height) return std::nullopt;
    const std::size_t plane = std::size_t{raster->width} * raster->height;
    const std::size_t at = raster->offset + std::size_t{row} * raster->width + col;
    TreeCell c;
    c.cover = static_cast<float>(bytes[at]) / 255.0f;
    c.height = static_cast<float>(bytes[at + plane]) * 0.25f;
    c.count = bytes[at + 2 * plane];
    c.conifer = static_cast<float>(bytes[at + 3 * plane]) / 255.0f;
    return c;
}

std::string_view TreePack::palette_name(std::size_t i) const {
    const auto [s, e] = palette[i];
    return {reinterpret_cast<const char*>(bytes.data()) + s, e - s};
}

Result<TreePack> read_tree_pack(std::span<const std::uint8_t> input) {
    auto inflated = maybe_gunzip(input);
    if (!inflated) return fail(inflated.error().display());
    TreePack pack;
    pack.bytes = std::move(*inflated).into_vec();
    const auto& b = pack.bytes;
    const std::size_t len = b.size();
    if (len <= 5) return fail(kTruncated);
    if (std::string_view(reinterpret_cast<const char*>(b.data()), 6) != "DVTREE") return fail("dv-tree: bad magic");
    if (len <= 7) return fail(kTruncated);
    if (b[6] != 1) return fail("dv-tree: version " + std::to_string(b[6]) + " is not 1");
    if (len < 24) return fail(kTruncated);
    const bool has_raster = b[7] & 1;
    pack.origin_x = static_cast<std::int32_t>(le32(b.data() + 8));
    pack.origin_z = static_cast<std::int32_t>(le32(b.data() + 12));
    const std::uint16_t size = le16(b.data() + 16);
    const std::size_t palette_count = le16(b.data() + 18) & 0xFF;
    pack.count = le32(b.data() + 20);
    if (pack.count > kTreeMaxCount || size == 0) return fail("dv-tree: bad header");
    pack.size = size;
    std::size_t at = 24;
    pack.palette.reserve(palette_count);
    for (std::size_t i = 0; i < palette_count; ++i) {
        if (at >= len) return fail(kTruncated);
        const std::size_t l = b[at++];
        if (len - at < l || utf8_error(std::span(b).subspan(at, l))) return fail("dv-tree: bad palette");
        pack.palette.emplace_back(at, at + l);
        at += l;
    }
    at += at & 1;
    pack.columns = at;
    const std::uint64_t columns_end = std::uint64_t{at} + 8 * std::uint64_t{pack.count};
    if (columns_end > len) return fail("dv-tree: truncated columns");
    if (has_raster) {
        if (len - columns_end < 6) return fail(kTruncated);
        const std::uint8_t* h = b.data() + columns_end;
        const std::uint8_t cell = h[0];
        const std::uint32_t w = le16(h + 2);
        const std::uint32_t hh = le16(h + 4);
        const std::uint64_t end = columns_end + 6 + 4 * std::uint64_t{w} * hh;
        if (cell == 0 || end > len) return fail("dv-tree: truncated grid");
        pack.raster = TreeRaster{static_cast<std::size_t>(columns_end + 6), w, static_cast<float>(cell), hh};
    }
    return pack;
}

std::string chunk_layer_file(std::string_view base, std::string_view chunk) {
    if (chunk.starts_with("far/")) chunk.remove_prefix(4);
    return std::string(base) + std::string(chunk) + ".bin.gz";
}

// ---- tree layer build ----

namespace {

constexpr std::size_t kMaxTrees = 4000;
constexpr float kMinBudget = 150.0f;

struct TreePick {
    std::string species;
    double x = 0.0, z = 0.0;
    float height = 0.0f;
    float crown = 0.0f;  // crown radius
    bool conifer = false;
};

struct ImpostorGroup {
    std::size_t crown = 0;
    std::optional<std::size_t> trunk;
    std::vector<std::size_t> impostors;
};

float crown_scale(float crown) { return std::clamp(crown / 4.2f, 0.3f, 2.2f); }
float height_stretch(float height, float s) { return std::clamp(height / 10.6f / s, 0.6f, 1.8f); }
float size_cost(float s, float height) { return s * s * height_stretch(height, s); }

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint64_t mix(std::uint64_t h) { return h * 0xbf58476d1ce4e5b9ull; }
float unit(std::uint64_t h) {
    const std::uint64_t v = ((h ^ (h >> 31)) * 0x94d049bb133111ebull) >> 40;
    return static_cast<float>(v) * 0x1p-24f;
}
std::uint64_t spot(double x, double z, std::uint64_t seed) { return mix(bits(x) ^ seed ^ std::rotl(bits(z), 29)); }

bool is_impostor(const ChunkMesh& m) { return m.name && *m.name == "impostor"; }
std::size_t instance_count(const ChunkMesh& m) { return m.instances ? m.instances->matrices.size() / 16 : 0; }

std::vector<ImpostorGroup> impostor_groups(const std::vector<ChunkMesh>& meshes) {
    std::vector<ImpostorGroup> groups;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const ChunkMesh& m = meshes[i];
        if (!is_impostor(m) || !m.same_instances_as || *m.same_instances_as >= meshes.size()) continue;
        const std::size_t u = *m.same_instances_as;
        const ChunkMesh& crown = meshes[u];
        if (!crown.instances) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const ImpostorGroup& e) { return e.crown == u; });
        if (g != groups.end()) {
            g->impostors.push_back(i);
            continue;
        }
        ImpostorGroup group{u, std::nullopt, {i}};
        const std::size_t crown_len = crown.instances->matrices.size();
        for (std::size_t d = 1; d <= 3 && d <= u; ++d) {
            const ChunkMesh& t = meshes[u - d];
            if (t.name || t.prop || !t.shared || !t.instances) continue;
            if ((t.instances->matrices.size() >> 4) != (crown_len >> 4)) continue;
            group.trunk = u - d;
            break;
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// Width times height of every instance of each group's trunk (else crown).
float instance_area_sum(const std::vector<ChunkMesh>& meshes, const std::vector<ImpostorGroup>& groups) {
    float sum = -0.0f;
    for (const ImpostorGroup& g : groups) {
        const ChunkMesh& m = meshes[g.trunk.value_or(g.crown)];
        if (!m.instances) continue;
        const auto& mat = m.instances->matrices;
        for (std::size_t o = 0; o + 16 <= mat.size(); o += 16) {
            const float a = std::sqrt(mat[o] * mat[o] + mat[o + 1] * mat[o + 1] + mat[o + 2] * mat[o + 2]);
            const float b = std::sqrt(mat[o + 4] * mat[o + 4] + mat[o + 5] * mat[o + 5] + mat[o + 6] * mat[o + 6]);
            const float area = a * b;
            if (std::isfinite(area)) sum += area;
        }
    }
    return sum;
}

struct Ranked {
    std::uint32_t index = 0;
    float priority = 0.0f;
};

bool before(const Ranked& a, const Ranked& b) {
    if (a.priority > b.priority) return true;
    if (b.priority > a.priority) return false;
    return a.index < b.index;
}

// Trees interleaved over 50 m cells: the best of every cell first, then the second best, ...
std::vector<std::uint32_t> mapped_order(const TreePack& pack) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::vector<Ranked>> cells;
    for (std::uint32_t i = 0; i < pack.count; ++i) {
        const PackedTree t = pack.tree(i);
        const auto cx = saturating_cast<std::int32_t>(std::trunc((t.x - pack.origin_x) / 50.0));
        const auto cz = saturating_cast<std::int32_t>(std::trunc((t.z - pack.origin_z) / 50.0));
        const float p = (t.cls & 0x18) ? t.height + 6.0f : t.height;
        cells[{cx, cz}].push_back({i, p});
    }
    for (auto& [key, list] : cells) std::sort(list.begin(), list.end(), before);
    std::vector<std::uint32_t> order;
    order.reserve(pack.count);
    std::vector<Ranked> round;
    for (std::size_t r = 0;; ++r) {
        round.clear();
        for (const auto& [key, list] : cells)
            if (list.size() > r) round.push_back(list[r]);
        if (round.empty()) break;
        std::sort(round.begin(), round.end(), before);
        for (const Ranked& t : round) order.push_back(t.index);
    }
    return order;
}

double ground_height(const ChunkData& chunk, double x, double z, double fallback) {
    for (const TerrainTile& t : chunk.terrain) {
        // n cells per side: (n + 1)² heights, n + 1 to a row.
        if (t.n == 0 || t.heights.size() < terrain_sample_count(t)) continue;
        if (!(t.x0 <= x && x <= t.x0 + t.size && t.z0 <= z && z <= t.z0 + t.size)) continue;
        const std::uint64_t side = std::uint64_t{t.n} + 1;
        const double hi = static_cast<double>(t.n) - 1e-9;
        const auto clamp = [hi](double v) { return !(v > 0.0) ? 0.0 : (v > hi ? hi : v); };
        const double fx = clamp((x - t.x0) / t.step), fz = clamp((z - t.z0) / t.step);
        const auto ix = std::min<std::uint64_t>(saturating_cast<std::uint64_t>(std::floor(fx)), t.n - 1);
        const auto iz = std::min<std::uint64_t>(saturating_cast<std::uint64_t>(std::floor(fz)), t.n - 1);
        const double tx = fx - static_cast<double>(ix), tz = fz - static_cast<double>(iz);
        const auto h = [&](std::uint64_t i, std::uint64_t j) { return static_cast<double>(t.heights[i + side * j]); };
        return (h(ix + 1, iz + 1) * tx + h(ix, iz + 1) * (1.0 - tx)) * tz +
               (1.0 - tz) * (h(ix + 1, iz) * tx + h(ix, iz) * (1.0 - tx));
    }
    return fallback;
}

std::uint32_t fnv1a(std::string_view s) {
    std::uint32_t h = 0x811c9dc5u;
    for (const char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 0x01000193u;
    return h;
}

bool is_populus(std::string_view s) {
    constexpr std::string_view kName = "populus";
    if (s.size() != kName.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i]) return false;
    }
    return true;
}

}  // namespace

TreeLayerStats build_tree_layer(ChunkData& chunk, const TreePack& pack) {
    TreeLayerStats stats;
    auto& meshes = chunk.meshes;
    stats.impostors = static_cast<std::uint64_t>(std::count_if(meshes.begin(), meshes.end(), is_impostor));
    const auto groups = impostor_groups(meshes);
    const auto primary = std::find_if(groups.begin(), groups.end(), [](const ImpostorGroup& g) { return g.trunk; });
    if (primary == groups.end()) {
        stats.skipped = true;
        return stats;
    }
    stats.impostors = 0;
    for (const ImpostorGroup& g : groups) stats.impostors += instance_count(meshes[g.crown]);
    const float budget = std::max(kMinBudget, instance_area_sum(meshes, groups));
    stats.budget = saturating_cast<std::uint64_t>(std::round(budget));

    // mapped trees, best first
    std::vector<TreePick> picks;
    picks.reserve(std::min<std::size_t>(pack.count, kMaxTrees));
    float c = 0.0f;
    for (const std::uint32_t i : mapped_order(pack)) {
        if (picks.size() >= kMaxTrees || !(c < budget)) break;
        const PackedTree t = pack.tree(i);
        const float height = std::max(t.height, 2.0f), crown = std::max(t.crown, 0.8f);
        const float cost = size_cost(crown_scale(crown), height);
        if (c + cost > budget) continue;
        TreePick pick{{}, t.x, t.z, height, crown, (t.cls & 0x04) != 0};
        if (t.species < pack.palette.size() && !pack.palette_name(t.species).empty())
            pick.species = pack.palette_name(t.species);
        else if (pick.conifer)
            pick.species = "Pinus";
        picks.push_back(std::move(pick));
        c += cost;
    }
    stats.mapped = picks.size();
    stats.dropped = pack.count - stats.mapped;

    // the cover raster shares what the mapped trees left of the budget
    if (pack.raster) {
        const TreeRaster& ras = *pack.raster;
        const float cell = ras.cell;
        const double cell64 = cell;
        constexpr float kPi = std::numbers::pi_v<float>;
        float demand = 0.0f;
        std::uint64_t candidates = 0;
        for (std::uint32_t row = 0; row < ras.height; ++row)
            for (std::uint32_t col = 0; col < ras.width; ++col) {
                const TreeCell tc = *pack.cell(col, row);
                if (tc.count == 0) continue;
                const float k = std::min<float>(tc.count, 8.0f);
                const float r = std::clamp(std::sqrt(tc.cover * cell * cell / std::max(k, 1.0f) / kPi), 1.2f, 7.0f);
                const float s = crown_scale(r);
                demand += s * s * height_stretch(tc.height, s) * k;
                candidates += std::min<std::uint8_t>(tc.count, 8);
            }
        const float share = demand <= 0.0f ? 0.0f : std::min(std::max(budget - c, 0.0f) / demand, 1.0f);
        stats.dropped += candidates;
        const float fill_budget = budget * 1.02f;
        for (std::uint32_t row = 0; row < ras.height; ++row)
            for (std::uint32_t col = 0; col < ras.width; ++col) {
                const TreeCell tc = *pack.cell(col, row);
                if (tc.count == 0) continue;
                const float k = std::min<float>(tc.count, 8.0f);
                const double x0 = pack.origin_x + col * cell64, z0 = pack.origin_z + row * cell64;
                const float e = k * share;
                const auto m = saturating_cast<std::uint32_t>(std::floor(unit(spot(x0, z0, 0x2f7412bc39cdfc1full)) + e));
                if (m == 0) continue;
                const float r = std::clamp(std::sqrt(tc.cover * cell * cell / std::max(e, 1.0f) / kPi), 1.2f, 7.0f);
                const float s = crown_scale(r);
                const std::uint64_t a = bits(x0) ^ std::rotl(bits(z0), 29);
                const std::uint64_t b = bits(z0) ^ std::rotl(bits(x0), 29);
                const std::uint64_t g = std::rotl(bits(z0), 29) ^ 0x538454127b096493ull;
                for (std::uint32_t j = 0; j < m && picks.size() < kMaxTrees; ++j) {
                    const float height =
                        std::max((0.8f + 0.45f * unit(mix(bits(static_cast<double>(j) + x0) ^ g))) * tc.height, 4.0f);
                    const float cost = size_cost(s, height);
                    if (c + cost > fill_budget) break;
                    constexpr std::uint64_t kGolden = 0x9e3779b97f4a7c15ull;
                    const std::uint64_t even = static_cast<std::uint32_t>(2 * j), odd = static_cast<std::uint32_t>(2 * j + 1);
                    const double x = x0 + cell64 * static_cast<double>(unit(mix((even * kGolden) ^ a)));
                    const double z = z0 + cell64 * static_cast<double>(unit(mix((odd * kGolden) ^ b)));
                    const bool conifer = tc.conifer > unit(spot(x, z, 0x8ff34785799e5cbdull));
                    picks.push_back({conifer ? "Pinus" : "", x, z, height, r, conifer});
                    c += cost;
                    ++stats.filled;
                    --stats.dropped;
                }
            }
    }
    stats.cost = c;

    // instances, tree records and trunk obstacles
    const double fallback_y = chunk.trees.empty() ? 0.0 : chunk.trees.front().y;
    const std::size_t circle_limit = std::min<std::size_t>(std::max<std::size_t>(chunk.circles.size(), 8), 120);
    const std::uint32_t id_base = (fnv1a(chunk.key) << 16) | 0xC0000000u;
    std::vector<float> matrices;
    matrices.reserve(picks.size() * 16);
    std::vector<Tree> trees;
    trees.reserve(picks.size());
    std::vector<ChunkCircle> circles;
    for (const TreePick& p : picks) {
        const double y = ground_height(chunk, p.x, p.z, fallback_y);
        const double yaw = static_cast<double>(unit(spot(p.x, p.z, 0xdaa66d2c7ddf743full))) * (2.0 * std::numbers::pi);
        const float s = crown_scale(p.crown), st = height_stretch(p.height, s);
        const auto cy = static_cast<float>(std::cos(yaw)), sy = static_cast<float>(std::sin(yaw));
        const float m[16] = {cy * s, 0.0f, -s * sy, 0.0f, 0.0f, s * st, 0.0f, 0.0f, s * sy, 0.0f, cy * s, 0.0f,
                             static_cast<float>(p.x), static_cast<float>(y), static_cast<float>(p.z), 1.0f};
        matrices.insert(matrices.end(), m, m + 16);
        bool solid = false;
        if (circles.size() < circle_limit && p.height >= 14.0f && (p.height >= 18.0f || p.crown >= 3.5f)) {
            const std::size_t k = circles.size();
            const std::uint32_t id = k < chunk.circles.size() ? chunk.circles[k].id
                                                              : id_base | static_cast<std::uint32_t>(k);
            circles.push_back({p.x, p.z, static_cast<double>(0.35f * s), id});
            solid = true;
        }
        trees.push_back({is_populus(p.species) ? "poplar" : "broad", p.species, p.x, y, p.z, s, st, yaw, solid});
    }

    // only the primary group draws the new instances
    const auto fill = [&](ChunkMesh& mesh, bool primary_group, const std::array<float, 3>& colour) {
        if (!mesh.instances) return;
        if (!primary_group) {
            mesh.instances->matrices.clear();
            if (mesh.instances->colors) mesh.instances->colors->clear();
            return;
        }
        mesh.instances->matrices = matrices;
        std::vector<float> colors;
        colors.reserve(picks.size() * 3);
        for (std::size_t i = 0; i < picks.size(); ++i) colors.insert(colors.end(), colour.begin(), colour.end());
        mesh.instances->colors = std::move(colors);
    };
    for (auto g = groups.begin(); g != groups.end(); ++g) {
        const bool is_primary = g == primary;
        if (g->trunk) fill(meshes[*g->trunk], is_primary, {0.1274f, 0.0896f, 0.0561f});
        fill(meshes[g->crown], is_primary, {0.0953f, 0.1779f, 0.0319f});
    }
    chunk.trees = std::move(trees);
    chunk.circles = std::move(circles);
    stats.solid = chunk.circles.size();
    return stats;
}

}  // namespace dv::data
