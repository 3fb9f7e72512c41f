#include "dv-data/dvb_doc.hpp"

#include "dv-core/num.hpp"
#include "dv-data/dvb_buffers.hpp"
#include "dv-data/dvb_container.hpp"
#include "dv-data/dvb_header.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/map.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace dv::data {

namespace {

AssetError dvb_error(const char* text) { return AssetError::format(text); }

template <class T>
AssetResult<T> json_read(std::string_view text) {
    auto r = read_json_text<T>(text);
    if (!r) return asset_fail(AssetError::json(std::move(r.error())));
    return std::move(*r);
}

AssetResult<core::Json> json_value(std::string_view text) {
    auto r = parse_json_value(text);
    if (!r) return asset_fail(AssetError::json(std::move(r.error())));
    return std::move(*r);
}

core::Json number_or_null(double v) { return std::isfinite(v) ? core::Json(v) : core::Json(nullptr); }

using JsonObjects = std::vector<std::map<std::string, core::Json>>;

bool is_sturdy_member(std::string_view name) {
    static constexpr std::string_view kKeep[] = {"h",  "k",  "t",   "u",    "x",    "bk",    "gh",    "id",
                                                 "hr", "gen", "seg0", "segN", "area", "drawn", "civic", "sturdy"};
    for (std::string_view k : kKeep)
        if (k == name) return true;
    return false;
}

bool is_text(const core::Json& v, std::string_view s) {
    return v.is_string() && v.get_ref<const std::string&>() == s;
}

// "buildings" -> the sturdy buildings, trimmed, and the flat (seg0, segN) list of all of them.
AssetResult<void> fold_sturdy(std::string_view text, core::Json& doc) {
    auto buildings = json_read<JsonObjects>(text);
    if (!buildings) return asset_fail(std::move(buildings.error()));
    core::Json kept = core::Json::array();
    core::Json walls = core::Json::array();
    for (auto& b : *buildings) {
        const auto s0 = b.find("seg0");
        const auto sn = b.find("segN");
        if (s0 != b.end() && sn != b.end() && s0->second.is_number_unsigned() && sn->second.is_number_unsigned()) {
            walls.push_back(s0->second);
            walls.push_back(sn->second);
        }
        const auto st = b.find("sturdy");
        if (st == b.end() || !(is_text(st->second, "light") || is_text(st->second, "heavy"))) continue;
        core::Json trimmed = core::Json::object();
        for (auto& [name, value] : b)
            if (is_sturdy_member(name) && !value.is_object()) trimmed[name] = std::move(value);
        kept.push_back(std::move(trimmed));
    }
    doc["buildings"] = std::move(kept);
    doc["wall_owned"] = std::move(walls);
    return {};
}

AssetResult<core::Json> fold_ditch_buildings(std::string_view text) {
    auto buildings = json_read<JsonObjects>(text);
    if (!buildings) return asset_fail(std::move(buildings.error()));
    core::Json out = core::Json::array();
    for (auto& b : *buildings) {
        b.erase("p");
        core::Json o = core::Json::object();
        for (auto& [name, value] : b) o[name] = std::move(value);
        out.push_back(std::move(o));
    }
    return out;
}

bool is_texture_member(std::string_view name) {
    static constexpr std::string_view kKeep[] = {"id",     "file",     "flipY",      "width",      "height",
                                                 "format", "low_file", "colorSpace", "phone_file", "phone_shift"};
    for (std::string_view k : kKeep)
        if (k == name) return true;
    return false;
}

AssetResult<void> fold_textures(std::string_view text, core::Json& doc) {
    auto entries = json_read<std::map<std::string, RawJson>>(text);
    if (!entries) return asset_fail(std::move(entries.error()));
    constexpr std::string_view kMinimap = "minimap/";
    core::Json textures = core::Json::object();
    std::map<std::string, core::Json> dirs;
    for (auto& [name, raw] : *entries) {
        if (!name.starts_with(kMinimap)) {
            auto value = json_value(raw.text);
            if (!value) return asset_fail(std::move(value.error()));
            if (value->is_object()) {
                core::Json kept = core::Json::object();
                for (auto& [k, v] : value->items())
                    if (is_texture_member(k)) kept[k] = std::move(v);
                textures[name] = std::move(kept);
            } else {
                textures[name] = std::move(*value);
            }
            continue;
        }
        auto file = read_dvb_file_entry(raw.text);
        if (!file || !file->file) continue;
        const auto key = parse_tile_key(std::string_view(name).substr(kMinimap.size()));
        const std::string_view f = *file->file;
        const std::size_t h = f.find("/minimap/");
        if (!key || h == std::string_view::npos || h == 0) continue;
        const std::string_view dir = f.substr(0, h);
        if (dir.find('/') != std::string_view::npos) continue;
        auto& list = dirs[std::string(dir)];
        if (list.is_null()) list = core::Json::array();
        list.push_back(core::Json::array({key->first, key->second}));
    }
    doc["textures"] = std::move(textures);
    if (!dirs.empty()) {
        core::Json d = core::Json::object();
        for (auto& [name, list] : dirs) d[name] = std::move(list);
        doc["minimap_dirs"] = std::move(d);
    }
    return {};
}

bool dropped(DvbProfile profile, std::string_view name) {
    static constexpr std::string_view kWorldDrops[] = {"ditch_strips", "areas", "features", "waterways"};
    static constexpr std::string_view kRenderDrops[] = {"physics", "segments", "circles", "areas",   "features",
                                                        "waterways", "trees",  "ditches", "gardens"};
    std::span<const std::string_view> list;
    if (profile == DvbProfile::ChunkWorld) list = kWorldDrops;
    else if (profile == DvbProfile::ChunkRender) list = kRenderDrops;
    for (std::string_view d : list)
        if (d == name) return true;
    return false;
}

AssetResult<core::Json> rebuild_doc(std::map<std::string, RawJson>& members, DvbProfile profile) {
    core::Json doc = core::Json::object();
    for (auto& [name, raw] : members) {
        if (profile == DvbProfile::ChunkRender && name == "buildings") {
            auto facts = fold_building_facts(raw.text);
            if (!facts) return asset_fail(std::move(facts.error()));
            doc["building_facts"] = std::move(*facts);
            continue;
        }
        if (profile != DvbProfile::World && dropped(profile, name)) continue;
        if (profile == DvbProfile::Ditch) {
            if (name == "key" || name == "magic" || name == "version") {
                auto v = json_value(raw.text);
                if (!v) return asset_fail(std::move(v.error()));
                doc[name] = std::move(*v);
            } else if (name == "buildings") {
                auto b = fold_ditch_buildings(raw.text);
                if (!b) return asset_fail(std::move(b.error()));
                doc[name] = std::move(*b);
            }
            continue;
        }
        if (profile == DvbProfile::World && name == "textures") {
            if (auto r = fold_textures(raw.text, doc); !r) return asset_fail(std::move(r.error()));
            continue;
        }
        if (profile == DvbProfile::ChunkWorld && name == "buildings") {
            if (auto r = fold_sturdy(raw.text, doc); !r) return asset_fail(std::move(r.error()));
            continue;
        }
        auto v = json_value(raw.text);
        if (!v) return asset_fail(std::move(v.error()));
        doc[name] = std::move(*v);
    }
    return doc;
}

bool version_ok(const core::Json& doc) {
    if (!doc.is_object()) return true;
    const auto it = doc.find("version");
    if (it == doc.end()) return true;
    return it->is_number_unsigned() && it->get<std::uint64_t>() == 2;
}

// ---- reference walk ----

std::optional<std::uint64_t> single_ref(const core::Json& v) {
    if (!v.is_object() || v.size() != 1) return std::nullopt;
    const auto it = v.find("$");
    if (it == v.end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return std::uint64_t(it->get<std::int64_t>());
    return std::nullopt;
}

// Calls `f` with every buffer number the value refers to.
template <class F>
void walk_refs(const core::Json& v, F&& f) {
    if (const auto r = single_ref(v)) {
        f(*r);
        return;
    }
    if (v.is_object() || v.is_array())
        for (const core::Json& e : v) walk_refs(e, f);
}

void mark_refs(const core::Json& v, std::vector<bool>& set, bool value) {
    walk_refs(v, [&](std::uint64_t i) {
        if (i < set.size()) set[std::size_t(i)] = value;
    });
}

// Which buffers are not decoded; strips the geometry of meshes nobody wants.
std::vector<bool> plan_skips(core::Json& doc, std::size_t count, DvbProfile profile, const DvbMeshFilter& filter) {
    const bool trims = profile != DvbProfile::Full && profile != DvbProfile::World;
    std::vector<bool> skip(count, false);
    if (trims) {
        std::vector<bool> used(count, false);
        mark_refs(doc, used, true);
        for (std::size_t i = 0; i < count; ++i) skip[i] = !used[i];
    }
    if ((profile == DvbProfile::ChunkWorld || filter) && doc.is_object()) {
        const auto meshes = doc.find("meshes");
        if (meshes != doc.end() && meshes->is_array()) {
            for (std::size_t j = 0; j < meshes->size(); ++j) {
                if (filter && filter(j)) continue;
                core::Json& mesh = (*meshes)[j];
                if (!mesh.is_object()) continue;
                if (const auto a = mesh.find("attrs"); a != mesh.end()) {
                    mark_refs(*a, skip, true);
                    *a = core::Json::object();
                }
                if (const auto x = mesh.find("index"); x != mesh.end()) {
                    mark_refs(*x, skip, true);
                    mesh.erase(x);
                }
            }
        }
    }
    if (profile != DvbProfile::Full) mark_refs(doc, skip, false);
    return skip;
}

// ---- buffers ----

std::span<const std::uint8_t> array_bytes(const TypedArray& a) {
    return std::visit(
        [](const auto& v) {
            return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(v.data()),
                                                 v.size() * sizeof(v[0]));
        },
        a.data);
}

TypedArrayRef empty_array(const BufEntry& e) {
    return {TypedArray::share(TypedArray{std::vector<std::uint8_t>{}}), e.c, e.norm};
}

AssetResult<TypedDocument> decode_buffers(DvbContainer& c, const std::vector<bool>& skip, DvbBufferSource& source) {
    auto arrays = std::make_shared<TypedArrayList>();
    const auto& entries = c.header.buffers;
    arrays->reserve(entries.size());
    const DvbEarlierArrays earlier{0, [&](std::uint64_t i) {
                                       const TypedArray& a = *(*arrays)[std::size_t(i)].array;
                                       return DvbArrayView{a.type(), array_bytes(a)};
                                   }};
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BufEntry& e = entries[i];
        if (skip[i]) {
            arrays->push_back(empty_array(e));
            continue;
        }
        const auto t = elem_type_parse(e.t);
        if (!t) return asset_fail(dvb_error("dvb: unknown element type"));
        if (e.c < 1 || e.c > 256) return asset_fail(dvb_error("dvb: invalid component count"));
        const std::uint64_t item_bytes = std::uint64_t(e.c) * elem_size(*t);
        const std::uint64_t items = e.k ? *e.k : e.n / item_bytes;
        const auto decoded = dvb_buffer_size_check(items, item_bytes);
        if (!decoded) return asset_fail(decoded.error());
        const auto sum = checked_add(total, *decoded);
        if (!sum) return asset_fail(dvb_error("dvb: document size overflow"));
        if (*sum > kDvbDocumentLimit) return asset_fail(dvb_error("dvb: document size exceeds limit"));
        total = *sum;
        auto stored = source.read({e.o, e.n});
        if (!stored) return asset_fail(std::move(stored.error()));
        const auto s = e.st ? elem_type_parse(*e.st) : t;
        if (!s) return asset_fail(dvb_error("dvb: unknown element type"));

        std::optional<DvbQuantization> q;
        if (e.q) q = DvbQuantization{e.q->kind, e.q->source, e.q->min, e.q->scale};
        DvbBufferCodec codec;
        codec.shape = {*t, e.c, items, *s,
                       e.sc ? saturating_cast<std::uint32_t>(*e.sc) : e.c};
        if (e.mode) codec.mode = *e.mode;
        codec.stride = e.stride;
        codec.unique = e.unique;
        codec.quantization = q ? &*q : nullptr;
        DvbEarlierArrays so_far = earlier;
        so_far.count = i;
        auto out = decode_dvb_buffer(*stored, codec, so_far);
        if (!out) return asset_fail(std::move(out.error()));
        auto array = TypedArray::from_bytes(out->elem, out->bytes);
        if (!array) return asset_fail(AssetError::format(std::move(array.error())));
        arrays->push_back({TypedArray::share(std::move(*array)), e.c, e.norm});
    }
    if (auto r = source.finish(); !r) return asset_fail(std::move(r.error()));
    return TypedDocument{std::move(c.header.doc), std::move(arrays)};
}

AssetResult<TypedDocument> decode_in_memory(std::span<const std::uint8_t> file, DvbProfile profile,
                                            const DvbMeshFilter& filter) {
    auto c = read_dvb_container(file, profile);
    if (!c) return asset_fail(std::move(c.error()));
    const auto skip = plan_skips(c->header.doc, c->header.buffers.size(), profile, filter);
    auto source = DvbBufferSource::in_memory(file, c->binary_offset);
    return decode_buffers(*c, skip, source);
}

}  // namespace

AssetResult<core::Json> fold_building_facts(std::string_view text) {
    auto facts = read_fact_list(text);
    if (!facts) return asset_fail(AssetError::json(std::move(facts.error())));
    core::Json out = core::Json::array();
    for (const Fact& f : *facts) {
        if (!f.s) continue;
        bool flag = false;
        if (f.hz) {
            if (f.hz->is_boolean()) flag = f.hz->get<bool>();
            else if (f.hz->is_number()) flag = f.hz->get<double>() > 0.0;
        }
        out.push_back(core::Json::array({number_or_null(*f.s), number_or_null(f.y.value_or(0.0)), flag ? 1 : 0,
                                         number_or_null(f.cx), number_or_null(f.cz)}));
    }
    return out;
}

AssetResult<DvbContainer> read_dvb_container(std::span<const std::uint8_t> bytes, DvbProfile profile) {
    auto layout = read_dvb_layout(bytes);
    if (!layout) return asset_fail(std::move(layout.error()));
    DvbContainer out;
    if (profile == DvbProfile::Full) {
        auto header = read_dvb_header(layout->header_json);
        if (!header) return asset_fail(AssetError::json(std::move(header.error())));
        out.header = std::move(*header);
    } else {
        auto split = read_dvb_split(layout->header_json);
        if (!split) return asset_fail(AssetError::json(std::move(split.error())));
        auto doc = rebuild_doc(split->doc, profile);
        if (!doc) return asset_fail(std::move(doc.error()));
        out.header.buffers = std::move(split->buffers);
        out.header.doc = std::move(*doc);
    }
    if (layout->version == DvbVersion::Dvb2 && !version_ok(out.header.doc))
        return asset_fail(dvb_error("dvb: unsupported document version"));
    out.binary_offset = layout->binary_offset;
    return out;
}

AssetResult<TypedDocument> dvb_decode_with(std::span<const std::uint8_t> bytes, DvbProfile profile,
                                           const DvbMeshFilter& filter) {
    if (!is_gzip(bytes) || profile == DvbProfile::Full) {
        auto whole = maybe_gunzip(bytes);
        if (!whole) return asset_fail(std::move(whole.error()));
        return decode_in_memory(whole->bytes(), profile, filter);
    }
    DvbStream stream(bytes);
    auto head = dvb_header_limit_check(stream);
    if (!head) return asset_fail(std::move(head.error()));
    auto c = read_dvb_container(*head, profile);
    if (!c) return asset_fail(std::move(c.error()));
    const auto skip = plan_skips(c->header.doc, c->header.buffers.size(), profile, filter);
    std::vector<DvbBufferRange> kept;
    for (std::size_t i = 0; i < skip.size(); ++i)
        if (!skip[i]) kept.push_back({c->header.buffers[i].o, c->header.buffers[i].n});
    const auto in_order = dvb_ranges_in_order(kept);
    if (!in_order) return asset_fail(std::move(in_order.error()));
    if (!*in_order) {
        // One pass cannot go back: inflate the whole file and read it in memory.
        auto whole = maybe_gunzip(bytes);
        if (!whole) return asset_fail(std::move(whole.error()));
        return decode_in_memory(whole->bytes(), profile, filter);
    }
    auto source = DvbBufferSource::streamed(stream, c->binary_offset);
    return decode_buffers(*c, skip, source);
}

std::uint64_t buffer_item_count(const core::Json* value, std::span<const BufEntry> entries) {
    if (!value || !value->is_object()) return 0;
    const auto it = value->find("$");
    if (it == value->end()) return 0;
    std::uint64_t i = 0;
    if (it->is_number_unsigned()) i = it->get<std::uint64_t>();
    else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) i = std::uint64_t(it->get<std::int64_t>());
    else return 0;
    if (i >= entries.size()) return 0;
    const BufEntry& e = entries[std::size_t(i)];
    if (e.k) return *e.k;
    const auto t = elem_type_parse(e.t);
    if (!t) return 0;
    return e.n / (elem_size(*t) * std::uint64_t(e.c == 0 ? 1 : e.c));
}

std::pair<std::uint64_t, std::uint64_t> mesh_sizes(const core::Json& mesh, std::span<const BufEntry> entries) {
    if (!mesh.is_object()) return {0, 0};
    std::uint64_t vertices = 0;
    if (const auto a = mesh.find("attrs"); a != mesh.end() && a->is_object())
        if (const auto p = a->find("position"); p != a->end()) vertices = buffer_item_count(&*p, entries);
    const auto x = mesh.find("index");
    return {vertices, buffer_item_count(x != mesh.end() ? &*x : nullptr, entries)};
}

AssetResult<std::vector<std::pair<std::uint64_t, std::uint64_t>>> read_dvb_mesh_sizes(
    std::span<const std::uint8_t> bytes) {
    AssetResult<DvbContainer> c;
    if (is_gzip(bytes)) {
        DvbStream stream(bytes);
        auto head = dvb_header_limit_check(stream);
        if (!head) return asset_fail(std::move(head.error()));
        c = read_dvb_container(*head, DvbProfile::ChunkRender);
    } else {
        c = read_dvb_container(bytes, DvbProfile::ChunkRender);
    }
    if (!c) return asset_fail(std::move(c.error()));
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    const core::Json& doc = c->header.doc;
    const auto meshes = doc.find("meshes");
    if (meshes == doc.end() || !meshes->is_array()) return out;
    out.reserve(meshes->size());
    for (const core::Json& m : *meshes) out.push_back(mesh_sizes(m, c->header.buffers));
    return out;
}

}  // namespace dv::data
