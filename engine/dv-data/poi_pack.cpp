#include "dv-data/poi_pack.hpp"

#include "dv-core/num.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/le_bytes.hpp"
#include "dv-data/pack_routines.hpp"
#include "dv-data/poi.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dv::data {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::uint8_t> decode_mask(std::string_view hex) {
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]);
        const int lo = hex_digit(hex[i + 1]);
        if (hi >= 0 && lo >= 0) out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

bool usable(const PoiPack& p, std::uint8_t c) { return c < p.classes.size() && p.kinds[c] != kNoKind; }

void add_unique(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

AssetResult<PoiPack> read_poi_pack(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return asset_fail(std::move(inflated.error()));
    const auto b = inflated->bytes();
    if (b.size() < 12 || std::string_view(reinterpret_cast<const char*>(b.data()), 5) != "DVPOI")
        return asset_fail(AssetError::format("poi: not an dv-poi pack"));
    if (b[5] >= 2)
        return asset_fail(AssetError::format("poi: version " + std::to_string(b[5]) + " is newer than this reader (1)"));
    const std::uint64_t h = le32(b.data() + 8);
    if (b.size() - 12 < h) return asset_fail(AssetError::format("poi: short header"));
    auto header = poi::read_header({reinterpret_cast<const char*>(b.data()) + 12, static_cast<std::size_t>(h)});
    if (!header) return asset_fail(AssetError::json(std::move(header.error())));
    if (header->format != "dv-poi" || header->version >= 2)
        return asset_fail(AssetError::format("poi: unexpected header " + header->format + " " +
                                             std::to_string(header->version)));
    const std::uint64_t rest = b.size() - 12 - h;
    const std::uint64_t n = header->n;
    if (!poi::body_holds(*header, rest))
        return asset_fail(AssetError::format("poi: " + std::to_string(rest) + " column bytes for " + std::to_string(n) +
                                             " records"));
    PoiPack p;
    p.tile = std::move(header->tile);
    p.classes = std::move(header->classes);
    p.stacks = std::move(header->stacks);
    p.text = std::move(header->text);
    p.n = n;
    p.origin_x = header->origin[0];
    p.origin_z = header->origin[1];
    p.kinds = classify_surface_names(p.classes);
    for (const auto& c : p.classes) {
        const bool topple = c.beh == "topple";
        if (c.near != 0.0f || c.far != 0.0f || c.cull != 0.0f || c.brk != 0.0f || topple)
            p.tunes.push_back(std::make_shared<const ClassTune>(ClassTune{c.near, c.far, c.cull, c.brk, topple}));
        else
            p.tunes.emplace_back();
    }
    const std::uint8_t* body = b.data() + 12 + h;
    p.body.assign(body, body + 10 * n);
    for (std::uint64_t i = 0; i < n; ++i)
        if (!usable(p, p.body[i])) ++p.skipped;
    p.cover.cell = header->cover.cell;
    p.cover.cols = header->cover.cols;
    p.cover.rows = header->cover.rows;
    for (const auto& [name, hex] : header->cover.groups) p.cover.masks[name] = decode_mask(hex);
    for (const auto* rules : {&header->replaces, &header->replacesW2, &header->replacesW3})
        for (const auto& [replacer, names] : *rules)
            for (const auto& name : names) {
                const FurnitureKind k = poi_kind_from_name(name);
                if (k != kNoKind) p.replacers[k].push_back(replacer);
            }
    p.dedupe = std::clamp(header->dedupe, 0.0, 20.0);
    if (std::isnan(p.dedupe)) p.dedupe = 0.0;
    return p;
}

std::pair<double, double> PoiPack::position_of(std::uint64_t i) const {
    return {origin_x + 0.1 * le16(body.data() + n + 2 * i), origin_z + 0.1 * le16(body.data() + 3 * n + 2 * i)};
}

std::optional<PoiItem> PoiPack::item(std::uint64_t i) const {
    const std::uint8_t c = body[i];
    if (!usable(*this, c)) return std::nullopt;
    const poi::PoiClass& cls = classes[c];
    PoiItem it;
    std::tie(it.x, it.z) = position_of(i);
    it.heading = static_cast<float>(body[5 * n + i]) / 256.0f * (2.0f * std::numbers::pi_v<float>);
    const std::uint8_t hsteps = body[6 * n + i];
    const std::uint8_t wsteps = body[7 * n + i];
    it.variant = body[8 * n + i];
    const std::uint8_t flags = body[9 * n + i];
    it.height = hsteps != 0 && cls.hs > 0.0f ? cls.hs * static_cast<float>(hsteps) : cls.h;
    it.width = wsteps != 0 && cls.ws > 0.0f ? cls.ws * static_cast<float>(wsteps) : cls.w;
    it.depth = cls.d;
    if (cls.faces) {
        const std::size_t face = std::size_t{wsteps} * 256 + it.variant;
        if (face < stacks.size()) it.label = stacks[face];
        it.width = cls.w;
        it.variant = 0;
    } else if ((flags & 1) && !text.empty()) {
        if (auto f = text.find(std::to_string(i)); f != text.end()) it.label = f->second;
    }
    it.tune = tunes[c];
    it.kind = kinds[c];
    return it;
}

float PoiItem::draw_distance() const {
    return tune && tune->cull > 0.0f ? tune->cull : poi_class_spec(kind).draw_distance;
}

float PoiItem::break_speed() const {
    return tune && tune->brk > 0.0f ? tune->brk : poi_class_spec(kind).break_speed;
}

bool poi_in_radius(const PoiPack& pack, double cx, double cz, double r2, std::uint64_t i) {
    const auto [x, z] = pack.position_of(i);
    const double dx = x - cx, dz = z - cz;
    return dx * dx + dz * dz <= r2 && usable(pack, pack.body[i]);
}

bool PoiPack::covered(std::string_view group, double x, double z) const {
    if (!(cover.cell > 0.0) || cover.cols == 0 || cover.masks.empty()) return false;
    const auto m = cover.masks.find(std::string(group));
    if (m == cover.masks.end()) return false;
    const double u = (x - origin_x) / cover.cell;
    const double v = (z - origin_z) / cover.cell;
    if (!(u >= 0.0) || !(v >= 0.0) || !(u < static_cast<double>(cover.cols)) || !(v < static_cast<double>(cover.rows)))
        return false;
    const auto row = checked_mul(saturating_cast<std::uint64_t>(std::trunc(v)), cover.cols);
    const auto cell = row ? checked_add(*row, saturating_cast<std::uint64_t>(std::trunc(u))) : std::nullopt;
    if (!cell) return false;
    const std::uint64_t k = *cell;
    const std::uint64_t byte = k / 8;
    return byte < m->second.size() && (m->second[byte] >> (k % 8)) & 1;
}

void PoiPack::retain_near(double cx, double cz, const std::function<double(const poi::PoiClass&)>& keep_radius,
                          double extra) {
    std::vector<std::uint64_t> kept;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t c = body[i];
        if (!usable(*this, c)) continue;
        const auto [x, z] = position_of(i);
        if (std::hypot(x - cx, z - cz) <= keep_radius(classes[c]) + extra + 25.0) kept.push_back(i);
    }
    const std::uint64_t m = kept.size();
    std::vector<std::uint8_t> nb(10 * m);
    std::map<std::string, std::string> labels;
    for (std::uint64_t j = 0; j < m; ++j) {
        const std::uint64_t i = kept[j];
        nb[j] = body[i];
        nb[m + 2 * j] = body[n + 2 * i];
        nb[m + 2 * j + 1] = body[n + 2 * i + 1];
        nb[3 * m + 2 * j] = body[3 * n + 2 * i];
        nb[3 * m + 2 * j + 1] = body[3 * n + 2 * i + 1];
        for (std::uint64_t col = 5; col < 10; ++col) nb[col * m + j] = body[col * n + i];
        if (auto f = text.find(std::to_string(i)); f != text.end()) labels[std::to_string(j)] = std::move(f->second);
    }
    body = std::move(nb);
    text = std::move(labels);
    n = m;
}

PoiReplaceIndex PoiReplaceIndex::build(std::vector<std::shared_ptr<const PoiPack>> packs, double cx, double cz,
                                       double radius) {
    PoiReplaceIndex idx;
    for (const auto& p : packs) {
        for (std::size_t k = 0; k < kFurnitureKindCount; ++k)
            for (const auto& name : p->replacers[k]) add_unique(idx.replacers[k], name);
        idx.dedupe = std::max(idx.dedupe, p->dedupe);
        const double reach = p->dedupe + radius;
        for (std::uint64_t i = 0; i < p->n; ++i) {
            const std::uint8_t c = p->body[i];
            if (!usable(*p, c) || p->classes[c].group.empty()) continue;
            const auto [x, z] = p->position_of(i);
            if ((x - cx) * (x - cx) + (z - cz) * (z - cz) > reach * reach) continue;
            const std::string& group = p->classes[c].group;
            auto g = std::find(idx.groups.begin(), idx.groups.end(), group);
            if (g == idx.groups.end()) g = idx.groups.insert(idx.groups.end(), group);
            const auto number = static_cast<std::uint32_t>(g - idx.groups.begin());
            idx.cells[{saturating_cast<std::int32_t>(std::floor(x / 8.0)), number,
                       saturating_cast<std::int32_t>(std::floor(z / 8.0))}]
                .emplace_back(x, z);
        }
    }
    idx.packs = std::move(packs);
    return idx;
}

bool PoiReplaceIndex::is_replaced(const PoiItem& item) const {
    if (item.kind >= kFurnitureKindCount) return false;
    for (const auto& name : replacers[item.kind]) {
        for (const auto& p : packs)
            if (p->covered(name, item.x, item.z)) return true;
        if (!(dedupe > 0.0)) continue;
        const auto g = std::find(groups.begin(), groups.end(), name);
        if (g == groups.end()) continue;
        const auto number = static_cast<std::uint32_t>(g - groups.begin());
        const auto r = static_cast<std::int64_t>(std::ceil(dedupe / 8.0));
        const std::int64_t icx = saturating_cast<std::int32_t>(std::floor(item.x / 8.0));
        const std::int64_t icz = saturating_cast<std::int32_t>(std::floor(item.z / 8.0));
        for (std::int64_t a = -r; a <= r; ++a)
            for (std::int64_t b = -r; b <= r; ++b) {
                const auto cell = cells.find({saturating_cast<std::int32_t>(icx + a), number,
                                              saturating_cast<std::int32_t>(icz + b)});
                if (cell == cells.end()) continue;
                for (const auto& [x, z] : cell->second)
                    if (std::hypot(x - item.x, z - item.z) <= dedupe) return true;
            }
    }
    return false;
}

bool PoiReplaceIndex::lamp_covered(const PoiItem& item) const {
    if (item.kind >= kFurnitureKindCount) return false;
    const auto& names = replacers[item.kind];
    if (std::find(names.begin(), names.end(), "lamp") == names.end()) return false;
    for (const auto& p : packs)
        if (p->covered("lamp", item.x, item.z)) return true;
    return false;
}

}  // namespace dv::data
