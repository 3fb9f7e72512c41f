#include "dv-data/furniture.hpp"

#include "dv-data/gz.hpp"
#include "dv-data/pack_routines.hpp"

#include <algorithm>

namespace dv::data {

namespace furniture {

Result<Doc> read_doc(std::string_view text) { return read_json_text<Doc>(text); }

bool is_no_tune(const TuneRaw& tune) {
    return tune.near == 0.0f && tune.far == 0.0f && tune.cull == 0.0f && tune.brk == 0.0f && !tune.topple;
}

}  // namespace furniture

AssetResult<FurnitureSet> read_furniture_doc(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return asset_fail(std::move(inflated.error()));
    const auto b = inflated->bytes();
    auto doc = furniture::read_doc({reinterpret_cast<const char*>(b.data()), b.size()});
    if (!doc) return asset_fail(AssetError::json(std::move(doc.error())));
    if (doc->format != "dv-furniture") return asset_fail(AssetError::format("furniture: unexpected format " + doc->format));
    if (doc->version >= 2)
        return asset_fail(
            AssetError::format("furniture: version " + std::to_string(doc->version) + " is newer than this reader (1)"));

    const std::vector<std::shared_ptr<const FurnitureTune>> tunes = box_furniture_items(doc->tunes);
    std::vector<FurnitureKind> kinds;
    kinds.reserve(doc->types.size());
    for (const auto& name : doc->types) kinds.push_back(poi_kind_from_name(name));

    const auto& d = *doc;
    const std::uint64_t count = std::min<std::uint64_t>(d.n, d.t.size());
    // The first position past the end of any per-item column ends the set.
    const std::uint64_t columns = std::min({d.x.size(), d.z.size(), d.a.size(), d.w.size(), d.h.size(), d.d.size(),
                                            d.v.size(), d.s.size()});
    FurnitureSet set{std::move(doc->region), {}};
    set.items.reserve(static_cast<std::size_t>(std::min(count, columns)));
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t type = d.t[j];
        if (type >= kinds.size() || kinds[type] == kNoKind) continue;
        if (j >= columns) break;
        FurnitureRecord r;
        if (auto it = d.text.find(std::to_string(j)); it != d.text.end()) r.text = it->second;
        r.x = d.x[j];
        r.z = d.z[j];
        if (j < d.k.size() && d.k[j] >= 0 && static_cast<std::uint64_t>(d.k[j]) < tunes.size()) r.tune = tunes[d.k[j]];
        r.a = d.a[j];
        r.w = d.w[j];
        r.h = d.h[j];
        r.d = d.d[j];
        r.s = d.s[j] != 0;
        r.kind = kinds[type];
        r.variant = d.v[j];
        set.items.push_back(std::move(r));
    }
    return set;
}

}  // namespace dv::data
