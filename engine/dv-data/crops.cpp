#include "dv-data/crops.hpp"

#include "dv-core/num.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/le_bytes.hpp"
#include "dv-data/map.hpp"
#include "dv-data/typed_json.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace dv::data {

namespace {

AssetError crop_fail(std::string_view reason) { return AssetError::format("crop pack: " + std::string(reason)); }

// Centre of a tile "cXXX_YYY" in engine coordinates.
std::optional<std::pair<double, double>> tile_centre(std::string_view id) {
    if (id.size() != 8 || id[0] != 'c' || id[4] != '_') return std::nullopt;
    const auto key = parse_tile_key(id.substr(1));
    if (!key) return std::nullopt;
    const auto [x, y] = *key;
    return std::pair{static_cast<double>(x) * 1000.0 + 2500.0 - 155000.0,
                     -(static_cast<double>(y) * 1000.0 + 2500.0 - 463000.0)};
}

// Even-odd test over every ring of a field (no box test).
bool inside_rings(const CropTile& t, const CropField& f, float x, float z) {
    bool inside = false;
    for (std::uint32_t r = 0; r < f.ring_count; ++r) {
        const CropRing& ring = t.rings[f.first_ring + r];
        const auto* p = t.points.data() + ring.first_point;
        for (std::uint32_t j = 0; j < ring.n_points; ++j) {
            const auto [xj, zj] = p[j];
            const auto [xp, zp] = p[j == 0 ? ring.n_points - 1 : j - 1];
            if ((z < zj) != (z < zp) && x < (z - zj) * (xp - xj) / (zp - zj) + xj) inside = !inside;
        }
    }
    return inside;
}

bool box_holds(const CropField& f, float x, float z) {
    return !(x < f.min_x) && !(x > f.max_x) && !(z < f.min_z) && !(z > f.max_z);
}

// Crossings in ascending order; NaN sorts last so the order stays total.
void sort_crossings(std::vector<float>& v) {
    auto less = [](float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); };
    if (v.size() <= 20) {
        for (std::size_t i = 1; i < v.size(); ++i) {
            const float x = v[i];
            std::size_t j = i;
            for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
            v[j] = x;
        }
    } else {
        std::sort(v.begin(), v.end(), less);
    }
}

std::int64_t floor_i64(float v) { return saturating_cast<std::int64_t>(std::floor(v)); }
std::int64_t ceil_i64(float v) { return saturating_cast<std::int64_t>(std::ceil(v)); }

}  // namespace

AssetResult<CropTile> read_crop_pack(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return asset_fail(std::move(inflated.error()));
    const auto b = inflated->bytes();
    if (b.size() < 11 || std::string_view(reinterpret_cast<const char*>(b.data()), 6) != "DVCROP")
        return asset_fail(crop_fail("magic"));
    if (b[6] >= 2) return asset_fail(crop_fail("newer version"));
    const std::uint64_t h = le32(b.data() + 7);
    if (11 + h > b.size()) return asset_fail(crop_fail("header"));
    auto header = parse_json_value({reinterpret_cast<const char*>(b.data()) + 11, static_cast<std::size_t>(h)});
    if (!header) return asset_fail(AssetError::json(std::move(header.error())));

    CropTile tile;
    double quantum = 0.25;
    if (header->is_object()) {
        if (auto it = header->find("tile"); it != header->end() && it->is_string()) tile.tile = it->get<std::string>();
        if (auto it = header->find("quantum"); it != header->end() && it->is_number()) quantum = it->get<double>();
        if (auto it = header->find("year"); it != header->end() && it->is_number_integer()) {
            if (it->is_number_unsigned()) tile.year = static_cast<std::uint32_t>(it->get<std::uint64_t>());
            else if (it->get<std::int64_t>() >= 0) tile.year = static_cast<std::uint32_t>(it->get<std::int64_t>());
        }
    }
    const auto centre = tile_centre(tile.tile);
    if (!centre) return asset_fail(crop_fail("tile id"));
    const auto [cx, cz] = *centre;

    const auto truncated = [] { return asset_fail(AssetError::format("crop pack: truncated")); };
    std::size_t at = 11 + static_cast<std::size_t>(h);
    if (b.size() - at < 4) return truncated();
    const std::uint32_t n = le32(b.data() + at);
    at += 4;
    tile.fields.reserve(std::min<std::size_t>(n, (b.size() - at) / 4));
    for (std::uint32_t f = 0; f < n; ++f) {
        if (b.size() - at < 4) return truncated();
        CropField field;
        const std::uint8_t kind = b[at];
        field.kind = kind < kCropClassCount ? kind : 0;
        field.row_dir = b[at + 1];
        field.seed = b[at + 2];
        field.ring_count = b[at + 3];
        field.row_angle = static_cast<float>(field.row_dir) * (std::numbers::pi_v<float> / 256.0f);
        at += 4;
        if (b.size() - at < 2 * std::size_t{field.ring_count}) return truncated();
        const std::uint8_t* counts = b.data() + at;
        at += 2 * std::size_t{field.ring_count};
        field.first_ring = static_cast<std::uint32_t>(tile.rings.size());
        for (std::uint32_t r = 0; r < field.ring_count; ++r) {
            const std::uint32_t np = le16(counts + 2 * r);
            if (b.size() - at < 4 * std::size_t{np}) return truncated();
            tile.rings.push_back({static_cast<std::uint32_t>(tile.points.size()), np});
            std::int32_t sx = 0, sz = 0;
            for (std::uint32_t i = 0; i < np; ++i, at += 4) {
                sx = static_cast<std::int32_t>(static_cast<std::uint32_t>(sx) +
                                               static_cast<std::uint32_t>(static_cast<std::int16_t>(le16(b.data() + at))));
                sz = static_cast<std::int32_t>(static_cast<std::uint32_t>(sz) +
                                               static_cast<std::uint32_t>(static_cast<std::int16_t>(le16(b.data() + at + 2))));
                const float x = static_cast<float>(cx + sx * quantum);
                const float z = static_cast<float>(cz + sz * quantum);
                tile.points.emplace_back(x, z);
                if (x < field.min_x) field.min_x = x;
                if (x > field.max_x) field.max_x = x;
                if (z < field.min_z) field.min_z = z;
                if (z > field.max_z) field.max_z = z;
            }
        }
        tile.fields.push_back(field);
    }
    return tile;
}

float CropTile::field_area(const CropField& f) const {
    double area = 0.0;
    for (std::uint32_t r = 0; r < f.ring_count; ++r) {
        const CropRing& ring = rings[f.first_ring + r];
        const auto* p = points.data() + ring.first_point;
        double s = 0.0;
        for (std::uint32_t j = 0; j < ring.n_points; ++j) {
            const auto [xp, zp] = p[j == 0 ? ring.n_points - 1 : j - 1];
            const auto [xj, zj] = p[j];
            s += double{xp} * double{zj} - double{xj} * double{zp};
        }
        area += r == 0 ? std::abs(s) / 2.0 : -std::abs(s) / 2.0;
    }
    return static_cast<float>(std::max(area, 0.0));
}

bool CropTile::field_contains(const CropField& f, float x, float z) const {
    return box_holds(f, x, z) && inside_rings(*this, f, x, z);
}

std::optional<std::pair<std::size_t, std::size_t>> CropPack::field_at(float x, float z) const {
    for (std::size_t t = 0; t < tiles.size(); ++t)
        for (std::size_t f = 0; f < tiles[t]->fields.size(); ++f)
            if (tiles[t]->field_contains(tiles[t]->fields[f], x, z)) return std::pair{t, f};
    return std::nullopt;
}

std::uint64_t CropPack::render_cells(const CropCellGrid& g, std::span<std::uint8_t> out, std::vector<float>& xs) const {
    if (g.width == 0 || g.height == 0) return 0;
    std::fill_n(out.begin(), g.width * g.height * 4, std::uint8_t{0});
    const float x_end = g.origin_x + g.cell * static_cast<float>(g.width);
    const float z_end = g.origin_z + g.cell * static_cast<float>(g.height);
    const auto w = static_cast<std::int64_t>(g.width);
    const auto hgt = static_cast<std::int64_t>(g.height);
    std::uint64_t count = 0;
    for (const auto& tile : tiles) {
        for (const CropField& f : tile->fields) {
            if (f.kind == 0) continue;
            if (g.origin_x > f.max_x || f.min_x > x_end || f.max_z < g.origin_z || f.min_z > z_end) continue;
            const std::int64_t r0 = std::max<std::int64_t>(floor_i64((f.min_z - g.origin_z) / g.cell), 0);
            const std::int64_t r1 = std::max<std::int64_t>(std::min(ceil_i64((f.max_z - g.origin_z) / g.cell), hgt), 0);
            for (std::int64_t r = r0; r < r1; ++r) {
                const float z = g.origin_z + (static_cast<float>(r) + 0.5f) * g.cell;
                xs.clear();
                for (std::uint32_t k = 0; k < f.ring_count; ++k) {
                    const CropRing& ring = tile->rings[f.first_ring + k];
                    const auto* p = tile->points.data() + ring.first_point;
                    for (std::uint32_t j = 0; j < ring.n_points; ++j) {
                        const auto [xj, zj] = p[j];
                        const auto [xp, zp] = p[j == 0 ? ring.n_points - 1 : j - 1];
                        if ((z < zj) != (z < zp)) xs.push_back((z - zj) * (xp - xj) / (zp - zj) + xj);
                    }
                }
                sort_crossings(xs);
                for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
                    const std::int64_t c0 = std::max<std::int64_t>(ceil_i64((xs[i] - g.origin_x) / g.cell - 0.5f), 0);
                    const std::int64_t c1 =
                        std::max<std::int64_t>(std::min(ceil_i64((xs[i + 1] - g.origin_x) / g.cell - 0.5f), w), 0);
                    for (std::int64_t c = c0; c < c1; ++c) {
                        std::uint8_t* cell = out.data() + (static_cast<std::size_t>(r * w + c)) * 4;
                        if (cell[0] == 0) ++count;
                        cell[0] = f.kind;
                        cell[1] = f.row_dir;
                        cell[2] = f.seed;
                        cell[3] = 0;
                    }
                }
            }
        }
    }
    return count;
}

CropMask CropMask::build(const std::vector<std::vector<std::pair<float, float>>>& rings,
                         const std::optional<CropMaskClip>& clip, std::uint8_t cls, std::uint8_t row_dir,
                         std::uint8_t seed, std::uint8_t state) {
    float min_x = INFINITY, min_z = INFINITY, max_x = -INFINITY, max_z = -INFINITY;
    if (!rings.empty())
        for (const auto& [x, z] : rings[0]) {
            if (std::isnan(x) || std::isnan(z)) continue;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_z = std::min(min_z, z);
            max_z = std::max(max_z, z);
        }
    if (clip) {
        const float r = std::sqrt(clip->half_length * clip->half_length + clip->half_width * clip->half_width);
        min_x = std::max(min_x, clip->centre_x - r);
        max_x = std::min(max_x, clip->centre_x + r);
        min_z = std::max(min_z, clip->centre_z - r);
        max_z = std::min(max_z, clip->centre_z + r);
    }
    CropMask m;
    if (!(max_x >= min_x) || !(max_z >= min_z)) return m;
    const std::int32_t oc = saturating_cast<std::int32_t>(std::floor(min_x));
    const std::int32_t orow = saturating_cast<std::int32_t>(std::floor(min_z));
    const std::int64_t w = std::max<std::int64_t>(std::int64_t{saturating_cast<std::int32_t>(std::ceil(max_x))} - oc, 1);
    const std::int64_t h = std::max<std::int64_t>(std::int64_t{saturating_cast<std::int32_t>(std::ceil(max_z))} - orow, 1);
    if (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kCropMaskMaxCells) return m;
    m.origin_col = oc;
    m.origin_row = orow;
    m.width = static_cast<std::uint64_t>(w);
    m.height = static_cast<std::uint64_t>(h);
    m.row_dir = row_dir;
    m.seed = seed;
    m.cells.assign(m.width * m.height * 2, 0);
    // Scanline fill: each edge is visited only on the rows it straddles, and each row walks its
    // sorted crossings once, so the cost grows with cells plus crossings rather than cells times
    // edges. A cell is inside when an odd number of crossings lie strictly right of its centre,
    // which is the even-odd point test evaluated with the same arithmetic.
    struct Edge {
        std::int64_t first_row, end_row;  // the rows whose scan line it straddles
        float xj, zj, xp, zp;
    };
    const auto row_z = [&](std::int64_t row) { return static_cast<float>(orow + row) + 0.5f; };
    // The first row whose scan line is at or above z (scan lines rise with the row).
    const auto first_row_from = [&](float z) {
        std::int64_t lo = 0, hi = h;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            if (row_z(mid) < z) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    std::vector<Edge> edges;
    std::uint64_t visits = 0;
    for (const auto& ring : rings) {
        if (ring.size() < 3) continue;
        for (std::size_t j = 0; j < ring.size(); ++j) {
            const auto [xj, zj] = ring[j];
            const auto [xp, zp] = ring[j == 0 ? ring.size() - 1 : j - 1];
            // Level, or with a height that is not a number: its crossings never count.
            if (!(zj < zp) && !(zp < zj)) continue;
            const std::int64_t r0 = first_row_from(std::min(zj, zp));
            const std::int64_t r1 = first_row_from(std::max(zj, zp));
            if (r0 >= r1) continue;
            edges.push_back({r0, r1, xj, zj, xp, zp});
            visits += static_cast<std::uint64_t>(r1 - r0);
        }
    }
    // Edges zigzagging over every row of a large box could still ask for billions of visits.
    if (visits > kCropMaskMaxCells) return CropMask{};
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.first_row < b.first_row; });

    const float ca = clip ? std::cos(clip->angle) : 1.0f;
    const float sa = clip ? std::sin(clip->angle) : 0.0f;
    std::vector<const Edge*> active;
    std::vector<float> xs;
    std::size_t next = 0;
    for (std::int64_t row = 0; row < h; ++row) {
        const float z = row_z(row);
        while (next < edges.size() && edges[next].first_row <= row) active.push_back(&edges[next++]);
        std::erase_if(active, [&](const Edge* e) { return e->end_row <= row; });
        xs.clear();
        for (const Edge* e : active)
            if ((z < e->zj) != (z < e->zp)) {
                const float x = (z - e->zj) * (e->xp - e->xj) / (e->zp - e->zj) + e->xj;
                if (!std::isnan(x)) xs.push_back(x);  // no centre lies left of a crossing that is not a number
            }
        if (xs.empty()) continue;
        std::sort(xs.begin(), xs.end());
        // Left of every crossing a centre is inside only when their count is odd; right of the last
        // one it is outside: so the walk starts at the first crossing and stops after the last.
        const auto col_x = [&](std::int64_t col) { return static_cast<float>(oc + col) + 0.5f; };
        std::int64_t col = 0;
        if (xs.size() % 2 == 0) {
            std::int64_t hi = w;
            while (col < hi) {
                const std::int64_t mid = col + (hi - col) / 2;
                if (col_x(mid) < xs.front()) col = mid + 1;
                else hi = mid;
            }
        }
        std::size_t passed = 0;  // crossings at or left of the centre
        for (; col < w; ++col) {
            const float x = col_x(col);
            while (passed < xs.size() && !(x < xs[passed])) ++passed;
            if (passed == xs.size()) break;
            if ((xs.size() - passed) % 2 == 0) continue;
            if (clip) {
                const float dx = x - clip->centre_x;
                const float dz = z - clip->centre_z;
                if (!(std::abs(ca * dx + sa * dz) <= clip->half_length)) continue;
                if (!(std::abs(ca * dz - sa * dx) <= clip->half_width)) continue;
            }
            std::uint8_t* c = m.cells.data() + static_cast<std::size_t>(row * w + col) * 2;
            c[0] = cls;
            c[1] = state;
        }
    }
    return m;
}

namespace {
std::optional<std::size_t> mask_index(const CropMask& m, std::int32_t col, std::int32_t row) {
    const std::int64_t c = std::int64_t{col} - m.origin_col;
    const std::int64_t r = std::int64_t{row} - m.origin_row;
    if (c < 0 || r < 0 || static_cast<std::uint64_t>(c) >= m.width || static_cast<std::uint64_t>(r) >= m.height)
        return std::nullopt;
    return static_cast<std::size_t>(static_cast<std::uint64_t>(r) * m.width + static_cast<std::uint64_t>(c));
}
std::uint8_t stage_of(std::uint8_t state) {
    const std::uint8_t s = state & 0x0F;
    return s >= 7 ? 0 : s;
}
}  // namespace

std::optional<std::pair<std::uint8_t, std::uint8_t>> CropMask::cell(std::int32_t col, std::int32_t row) const {
    const auto i = mask_index(*this, col, row);
    if (!i || cells[*i * 2] == 0) return std::nullopt;
    return std::pair{cells[*i * 2], cells[*i * 2 + 1]};
}

bool CropMask::set_state(std::int32_t col, std::int32_t row, std::uint8_t state) {
    const auto i = mask_index(*this, col, row);
    if (!i || cells[*i * 2] == 0 || cells[*i * 2 + 1] == state) return false;
    cells[*i * 2 + 1] = state;
    return true;
}

void CropMask::replace_state(std::uint8_t from, std::uint8_t to) {
    for (std::size_t i = 0; i < cells.size(); i += 2)
        if (cells[i] != 0 && cells[i + 1] == from) cells[i + 1] = to;
}

void CropMask::set_all_states(std::uint8_t state) {
    for (std::size_t i = 0; i < cells.size(); i += 2)
        if (cells[i] != 0) cells[i + 1] = state;
}

std::uint64_t CropMask::count_set() const {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < cells.size(); i += 2) n += cells[i] != 0;
    return n;
}

float CropMask::share_of(std::uint8_t stage) const {
    std::uint64_t total = 0, at = 0;
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        if (cells[i] == 0) continue;
        ++total;
        if (stage_of(cells[i + 1]) >= stage) ++at;
    }
    return total == 0 ? 0.0f : static_cast<float>(at) / static_cast<float>(total);
}

bool CropMask::is_untouched() const { return count_set() == 0; }

std::pair<float, float> CropMask::centroid() const {
    double sc = 0.0, sr = 0.0;
    std::uint64_t n = 0;
    for (std::uint64_t r = 0; r < height; ++r)
        for (std::uint64_t c = 0; c < width; ++c)
            if (cells[(r * width + c) * 2] != 0) {
                sc += static_cast<double>(c);
                sr += static_cast<double>(r);
                ++n;
            }
    if (n == 0) return {static_cast<float>(origin_col), static_cast<float>(origin_row)};
    return {static_cast<float>(sc / static_cast<double>(n) + origin_col + 0.5),
            static_cast<float>(sr / static_cast<double>(n) + origin_row + 0.5)};
}

// ---- calendar ----

namespace {

struct CropClassLook {
    std::array<std::uint8_t, 3> dry, leaf, flower, ripe;
    std::uint8_t shape;
    float along, across;
};

// Keyframes per class: day, h, green, ripe, bloom, soil, stubble.
constexpr std::array<std::array<float, 7>, 179> kKeyframes = {{
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.1f, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f},
    {75.0f, 0.12f, 0.85f, 0.0f, 0.0f, 0.0f, 0.0f},
    {128.0f, 0.38f, 1.0f, 0.0f, 0.1f, 0.0f, 0.0f},
    {133.0f, 0.07f, 0.8f, 0.0f, 0.0f, 0.0f, 0.4f},
    {176.0f, 0.32f, 0.95f, 0.0f, 0.05f, 0.0f, 0.0f},
    {181.0f, 0.07f, 0.8f, 0.0f, 0.0f, 0.0f, 0.4f},
    {230.0f, 0.3f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f},
    {235.0f, 0.07f, 0.8f, 0.0f, 0.0f, 0.0f, 0.4f},
    {300.0f, 0.18f, 0.85f, 0.0f, 0.0f, 0.0f, 0.0f},
    {366.0f, 0.1f, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, 0.22f, 0.1f, 0.3f, 0.0f, 0.5f, 1.0f},
    {60.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {125.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {145.0f, 0.06f, 1.0f, 0.0f, 0.0f, 0.9f, 0.0f},
    {170.0f, 0.45f, 1.0f, 0.0f, 0.0f, 0.55f, 0.0f},
    {195.0f, 1.6f, 1.0f, 0.0f, 0.0f, 0.15f, 0.0f},
    {215.0f, 2.4f, 1.0f, 0.0f, 0.4f, 0.05f, 0.0f},
    {250.0f, 2.5f, 0.75f, 0.2f, 0.1f, 0.05f, 0.0f},
    {275.0f, 2.5f, 0.55f, 0.4f, 0.0f, 0.05f, 0.0f},
    {280.0f, 0.25f, 0.15f, 0.4f, 0.0f, 0.45f, 1.0f},
    {366.0f, 0.22f, 0.1f, 0.3f, 0.0f, 0.5f, 1.0f},
    {1.0f, 0.1f, 0.9f, 0.0f, 0.0f, 0.55f, 0.0f},
    {80.0f, 0.18f, 1.0f, 0.0f, 0.0f, 0.35f, 0.0f},
    {130.0f, 0.65f, 1.0f, 0.0f, 0.0f, 0.05f, 0.0f},
    {165.0f, 0.95f, 0.9f, 0.1f, 0.05f, 0.0f, 0.0f},
    {190.0f, 0.95f, 0.4f, 0.7f, 0.0f, 0.0f, 0.0f},
    {205.0f, 0.92f, 0.1f, 1.0f, 0.0f, 0.0f, 0.0f},
    {218.0f, 0.92f, 0.1f, 1.0f, 0.0f, 0.0f, 0.0f},
    {220.0f, 0.14f, 0.05f, 0.9f, 0.0f, 0.2f, 1.0f},
    {255.0f, 0.12f, 0.05f, 0.6f, 0.0f, 0.4f, 1.0f},
    {265.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {288.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {302.0f, 0.03f, 0.9f, 0.0f, 0.0f, 0.9f, 0.0f},
    {322.0f, 0.07f, 0.95f, 0.0f, 0.0f, 0.72f, 0.0f},
    {366.0f, 0.1f, 0.9f, 0.0f, 0.0f, 0.55f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {85.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {110.0f, 0.1f, 1.0f, 0.0f, 0.0f, 0.7f, 0.0f},
    {150.0f, 0.55f, 1.0f, 0.0f, 0.0f, 0.05f, 0.0f},
    {172.0f, 0.75f, 0.7f, 0.3f, 0.0f, 0.0f, 0.0f},
    {188.0f, 0.75f, 0.15f, 1.0f, 0.0f, 0.0f, 0.0f},
    {200.0f, 0.74f, 0.1f, 1.0f, 0.0f, 0.0f, 0.0f},
    {202.0f, 0.13f, 0.05f, 0.9f, 0.0f, 0.2f, 1.0f},
    {250.0f, 0.12f, 0.05f, 0.6f, 0.0f, 0.4f, 1.0f},
    {262.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {135.0f, 0.08f, 1.0f, 0.0f, 0.0f, 0.85f, 0.0f},
    {165.0f, 0.45f, 1.0f, 0.0f, 0.0f, 0.2f, 0.0f},
    {185.0f, 0.6f, 1.0f, 0.0f, 0.8f, 0.0f, 0.0f},
    {205.0f, 0.65f, 0.95f, 0.0f, 0.2f, 0.0f, 0.0f},
    {232.0f, 0.55f, 0.45f, 0.0f, 0.0f, 0.05f, 0.0f},
    {245.0f, 0.35f, 0.0f, 0.0f, 0.0f, 0.25f, 0.0f},
    {268.0f, 0.3f, 0.0f, 0.0f, 0.0f, 0.4f, 0.0f},
    {272.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {95.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {125.0f, 0.05f, 1.0f, 0.0f, 0.0f, 0.9f, 0.0f},
    {165.0f, 0.35f, 1.0f, 0.0f, 0.0f, 0.15f, 0.0f},
    {220.0f, 0.45f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {285.0f, 0.42f, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f},
    {300.0f, 0.4f, 0.6f, 0.0f, 0.0f, 0.05f, 0.0f},
    {319.0f, 0.36f, 0.45f, 0.0f, 0.0f, 0.1f, 0.0f},
    {320.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {85.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {120.0f, 0.07f, 1.0f, 0.0f, 0.0f, 0.85f, 0.0f},
    {165.0f, 0.38f, 1.0f, 0.0f, 0.0f, 0.35f, 0.0f},
    {205.0f, 0.4f, 0.8f, 0.0f, 0.0f, 0.3f, 0.0f},
    {218.0f, 0.16f, 0.25f, 0.3f, 0.0f, 0.45f, 0.0f},
    {240.0f, 0.06f, 0.0f, 0.6f, 0.0f, 0.6f, 0.0f},
    {255.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {40.0f, 0.03f, 1.0f, 0.0f, 0.0f, 0.95f, 0.0f},
    {80.0f, 0.18f, 1.0f, 0.0f, 0.0f, 0.6f, 0.0f},
    {98.0f, 0.32f, 1.0f, 0.0f, 0.3f, 0.45f, 0.0f},
    {104.0f, 0.4f, 1.0f, 0.0f, 1.0f, 0.4f, 0.0f},
    {120.0f, 0.42f, 1.0f, 0.0f, 1.0f, 0.4f, 0.0f},
    {124.0f, 0.32f, 1.0f, 0.0f, 0.0f, 0.45f, 0.0f},
    {160.0f, 0.3f, 0.6f, 0.0f, 0.0f, 0.45f, 0.0f},
    {178.0f, 0.15f, 0.1f, 0.0f, 0.0f, 0.7f, 0.0f},
    {184.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {40.0f, 0.04f, 1.0f, 0.0f, 0.0f, 0.95f, 0.0f},
    {78.0f, 0.22f, 1.0f, 0.0f, 0.3f, 0.55f, 0.0f},
    {84.0f, 0.3f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f},
    {110.0f, 0.32f, 1.0f, 0.0f, 1.0f, 0.5f, 0.0f},
    {116.0f, 0.28f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f},
    {165.0f, 0.22f, 0.4f, 0.0f, 0.0f, 0.6f, 0.0f},
    {178.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.18f, 0.9f, 0.0f, 0.0f, 0.4f, 0.0f},
    {75.0f, 0.35f, 1.0f, 0.0f, 0.0f, 0.2f, 0.0f},
    {100.0f, 0.9f, 1.0f, 0.0f, 0.3f, 0.05f, 0.0f},
    {108.0f, 1.25f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {135.0f, 1.35f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {150.0f, 1.4f, 0.9f, 0.0f, 0.15f, 0.0f, 0.0f},
    {185.0f, 1.35f, 0.25f, 0.5f, 0.0f, 0.0f, 0.0f},
    {196.0f, 1.3f, 0.05f, 0.7f, 0.0f, 0.0f, 0.0f},
    {198.0f, 0.2f, 0.05f, 0.6f, 0.0f, 0.3f, 1.0f},
    {232.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {245.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {275.0f, 0.12f, 1.0f, 0.0f, 0.0f, 0.7f, 0.0f},
    {366.0f, 0.18f, 0.9f, 0.0f, 0.0f, 0.4f, 0.0f},
    {1.0f, 0.25f, 0.7f, 0.0f, 0.0f, 0.5f, 0.0f},
    {60.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {130.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {150.0f, 0.1f, 1.0f, 0.0f, 0.0f, 0.6f, 0.0f},
    {185.0f, 0.32f, 1.0f, 0.0f, 0.0f, 0.15f, 0.0f},
    {300.0f, 0.38f, 0.9f, 0.0f, 0.0f, 0.1f, 0.0f},
    {366.0f, 0.25f, 0.7f, 0.0f, 0.0f, 0.5f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {130.0f, 0.06f, 1.0f, 0.0f, 0.0f, 0.8f, 0.0f},
    {170.0f, 0.35f, 1.0f, 0.0f, 0.0f, 0.2f, 0.0f},
    {240.0f, 0.4f, 0.85f, 0.0f, 0.1f, 0.1f, 0.0f},
    {275.0f, 0.3f, 0.5f, 0.0f, 0.0f, 0.3f, 0.0f},
    {285.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f},
    {100.0f, 3.0f, 0.2f, 0.0f, 0.3f, 0.3f, 0.0f},
    {108.0f, 3.0f, 0.5f, 0.0f, 1.0f, 0.3f, 0.0f},
    {125.0f, 3.0f, 1.0f, 0.0f, 0.1f, 0.3f, 0.0f},
    {215.0f, 3.1f, 1.0f, 0.5f, 0.0f, 0.3f, 0.0f},
    {265.0f, 3.1f, 0.9f, 0.6f, 0.0f, 0.3f, 0.0f},
    {300.0f, 3.1f, 0.4f, 0.0f, 0.0f, 0.3f, 0.0f},
    {315.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f},
    {366.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f},
    {1.0f, 0.2f, 0.5f, 0.0f, 0.0f, 0.4f, 0.0f},
    {100.0f, 0.25f, 0.9f, 0.0f, 0.0f, 0.3f, 0.0f},
    {165.0f, 0.55f, 1.0f, 0.0f, 0.6f, 0.05f, 0.0f},
    {215.0f, 0.6f, 0.8f, 0.0f, 0.8f, 0.05f, 0.0f},
    {260.0f, 0.45f, 0.6f, 0.2f, 0.2f, 0.1f, 0.0f},
    {366.0f, 0.2f, 0.5f, 0.0f, 0.0f, 0.4f, 0.0f},
    {1.0f, 1.6f, 0.0f, 0.0f, 0.0f, 0.35f, 0.0f},
    {110.0f, 1.6f, 0.5f, 0.0f, 0.0f, 0.35f, 0.0f},
    {130.0f, 1.7f, 1.0f, 0.0f, 0.0f, 0.35f, 0.0f},
    {290.0f, 1.8f, 0.7f, 0.0f, 0.0f, 0.35f, 0.0f},
    {315.0f, 1.7f, 0.0f, 0.0f, 0.0f, 0.35f, 0.0f},
    {366.0f, 1.6f, 0.0f, 0.0f, 0.0f, 0.35f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {120.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {150.0f, 0.15f, 1.0f, 0.0f, 0.0f, 0.6f, 0.0f},
    {180.0f, 0.55f, 1.0f, 0.0f, 0.3f, 0.2f, 0.0f},
    {200.0f, 0.7f, 1.0f, 0.0f, 1.0f, 0.1f, 0.0f},
    {255.0f, 0.7f, 0.9f, 0.0f, 1.0f, 0.1f, 0.0f},
    {285.0f, 0.5f, 0.5f, 0.0f, 0.1f, 0.3f, 0.0f},
    {295.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.12f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f},
    {110.0f, 0.18f, 1.0f, 0.0f, 0.1f, 0.4f, 0.0f},
    {135.0f, 0.22f, 1.0f, 0.0f, 0.8f, 0.35f, 0.0f},
    {165.0f, 0.25f, 1.0f, 0.6f, 0.1f, 0.35f, 0.0f},
    {250.0f, 0.22f, 0.9f, 0.0f, 0.0f, 0.4f, 0.0f},
    {366.0f, 0.12f, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {90.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {115.0f, 0.1f, 1.0f, 0.0f, 0.0f, 0.7f, 0.0f},
    {160.0f, 0.65f, 1.0f, 0.0f, 0.2f, 0.05f, 0.0f},
    {172.0f, 0.8f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f},
    {185.0f, 0.8f, 0.7f, 0.2f, 0.1f, 0.0f, 0.0f},
    {205.0f, 0.8f, 0.2f, 0.8f, 0.0f, 0.0f, 0.0f},
    {212.0f, 0.15f, 0.1f, 0.7f, 0.0f, 0.3f, 1.0f},
    {250.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {95.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {125.0f, 0.08f, 1.0f, 0.0f, 0.0f, 0.7f, 0.0f},
    {170.0f, 0.45f, 1.0f, 0.0f, 0.0f, 0.1f, 0.0f},
    {235.0f, 0.5f, 0.7f, 0.2f, 0.0f, 0.05f, 0.0f},
    {262.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {366.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
}};
constexpr std::array<std::pair<std::uint8_t, std::uint8_t>, 20> kKeyframeRuns = {{
    {0, 2},
    {2, 10},
    {12, 11},
    {23, 14},
    {37, 11},
    {48, 11},
    {59, 10},
    {69, 9},
    {78, 11},
    {89, 9},
    {98, 13},
    {111, 7},
    {118, 8},
    {126, 9},
    {135, 6},
    {141, 6},
    {147, 9},
    {156, 6},
    {162, 10},
    {172, 7},
}};
// dry, leaf, flower, ripe (sRGB), shape, along, across
constexpr std::array<CropClassLook, 20> kLooks = {{
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, 1.0f, 1.0f},  // none
    {{150, 140, 80}, {86, 128, 52}, {235, 230, 210}, {170, 160, 90}, 1, 0.0f, 0.0f},  // grass
    {{150, 135, 80}, {62, 104, 38}, {205, 185, 120}, {190, 165, 95}, 2, 0.16f, 0.75f},  // maize
    {{160, 150, 90}, {88, 128, 52}, {200, 190, 150}, {206, 172, 98}, 3, 0.0f, 0.125f},  // wheat
    {{165, 155, 95}, {96, 136, 60}, {200, 190, 150}, {214, 186, 120}, 3, 0.0f, 0.125f},  // barley
    {{125, 110, 60}, {58, 98, 42}, {232, 228, 240}, {110, 85, 55}, 4, 0.33f, 0.75f},  // potato
    {{130, 125, 65}, {52, 100, 40}, {240, 240, 240}, {120, 110, 70}, 5, 0.2f, 0.5f},  // beet
    {{160, 145, 90}, {92, 128, 92}, {240, 240, 240}, {165, 120, 70}, 6, 0.0f, 0.25f},  // onion
    {{150, 140, 80}, {80, 120, 70}, {220, 30, 40}, {150, 140, 80}, 7, 0.0f, 0.15f},  // tulip
    {{150, 140, 80}, {84, 124, 72}, {240, 205, 40}, {150, 140, 80}, 7, 0.0f, 0.15f},  // bulbs
    {{150, 140, 70}, {70, 112, 50}, {246, 216, 34}, {130, 115, 70}, 8, 0.0f, 0.15f},  // rapeseed
    {{140, 140, 80}, {100, 140, 96}, {240, 240, 240}, {140, 140, 80}, 5, 0.45f, 0.5f},  // leafy
    {{140, 130, 70}, {74, 120, 52}, {240, 240, 240}, {140, 130, 70}, 4, 0.0f, 0.5f},  // vegetable
    {{120, 100, 55}, {62, 100, 42}, {248, 236, 240}, {190, 40, 35}, 9, 1.5f, 4.0f},  // orchard
    {{150, 140, 80}, {96, 124, 58}, {150, 110, 200}, {160, 150, 90}, 1, 0.0f, 0.0f},  // fallow
    {{110, 95, 55}, {58, 96, 44}, {240, 240, 240}, {110, 95, 55}, 9, 0.8f, 1.5f},  // nursery
    {{140, 130, 70}, {70, 112, 56}, {225, 80, 120}, {140, 130, 70}, 7, 0.0f, 0.5f},  // flowers
    {{120, 110, 60}, {64, 106, 48}, {245, 245, 235}, {200, 30, 40}, 10, 0.3f, 1.0f},  // berries
    {{160, 150, 90}, {90, 130, 70}, {110, 140, 220}, {190, 165, 110}, 3, 0.0f, 0.125f},  // fibre
    {{150, 140, 80}, {86, 126, 54}, {230, 230, 230}, {190, 168, 100}, 3, 0.0f, 0.25f},  // arable
}};

}  // namespace

CropStage crop_stage_at(std::uint8_t cls, float day, float shift) {
    const auto [first, count] = kKeyframeRuns[cls < kCropClassCount ? cls : 0];
    const auto* k = kKeyframes.data() + first;
    float d = std::fmod(day - shift - 1.0f, 365.0f);
    if (d < 0.0f) d += 365.0f;
    d += 1.0f;
    std::size_t i = count - 1;
    std::size_t next = 0;
    for (std::size_t j = 0; j + 1 < count; ++j)
        if (d < k[j + 1][0]) {
            i = j;
            next = j + 1;
            break;
        }
    const auto& a = k[i];
    const auto& b = k[next];
    const float span = a[0] < b[0] ? b[0] - a[0] : b[0] + 365.0f - a[0];
    const float t = span > 0.0f ? std::clamp((d - a[0]) / span, 0.0f, 1.0f) : 0.0f;
    auto lerp = [t](float x, float y) { return x + (y - x) * t; };
    return {lerp(a[1], b[1]), lerp(a[2], b[2]), lerp(a[3], b[3]),
            lerp(a[4], b[4]), lerp(a[5], b[5]), t < 0.5f ? a[6] : b[6]};
}

float srgb_to_linear(std::uint8_t v) {
    const float c = static_cast<float>(v) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::vector<CropParamRow> crop_growth_table(float day) {
    std::vector<CropParamRow> rows;
    rows.reserve(std::size_t{kCropClassCount} * 6);
    auto lin = [](const std::array<std::uint8_t, 3>& c, float w) {
        return CropParamRow{srgb_to_linear(c[0]), srgb_to_linear(c[1]), srgb_to_linear(c[2]), w};
    };
    for (std::uint8_t c = 0; c < kCropClassCount; ++c) {
        const CropStage s = crop_stage_at(c, day, 0.0f);
        const CropClassLook& look = kLooks[c];
        rows.push_back({s.h, s.green, s.ripe, s.bloom});
        rows.push_back({s.soil, s.stubble, look.across, look.along});
        rows.push_back(lin(look.leaf, static_cast<float>(look.shape)));
        rows.push_back(lin(look.ripe, 0.0f));
        rows.push_back(lin(look.flower, 0.0f));
        rows.push_back(lin(look.dry, 0.0f));
    }
    return rows;
}

std::vector<CropParamRow> crop_params_for_day(float day) {
    std::vector<CropParamRow> rows;
    rows.reserve(360);
    for (float d : {day + 7.0f, day, day - 7.0f}) {
        const auto t = crop_growth_table(d);
        rows.insert(rows.end(), t.begin(), t.end());
    }
    return rows;
}

float day_of_year_utc(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    if (seconds % 86400 < 0) --days;
    // civil date from days since 1970-01-01
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t dom = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    static constexpr std::array<int, 12> kBefore = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return static_cast<float>(kBefore[static_cast<std::size_t>(month - 1)] + dom + (leap && month >= 3 ? 1 : 0));
}

}  // namespace dv::data
