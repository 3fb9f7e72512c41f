#include "dv-core/livery.hpp"

#include "dv-core/embed.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace dv::core {

namespace {

constexpr const char* kFinishNames[] = {"metallic", "gloss", "matte", "pearl", "candy"};
constexpr const char* kFaceNames[] = {"left", "right", "top", "front", "rear"};
constexpr Rgb kDefaultWrapColour = 0xefebdc;

std::optional<std::uint64_t> read_count(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (v == nullptr) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

std::uint32_t read_count_u32(const Json& obj, std::string_view key, std::uint32_t fallback) {
    const auto v = read_count(obj, key);
    return v ? saturating_cast<std::uint32_t>(*v) : fallback;
}

std::optional<Rgb> read_rgb(const Json& obj, std::string_view key) {
    const Json* v = member(obj, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return parse_hex_rgb(v->get_ref<const std::string&>());
}

Json rgb_json(std::optional<Rgb> c) {
    if (!c) return nullptr;
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06x", static_cast<unsigned>(*c & 0xffffff));
    return buf;
}

template <class Row>
const Row* find_row(const std::vector<Row>& rows, std::string_view id) {
    for (const auto& r : rows) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

std::shared_ptr<const Livery> shared_copy(const std::map<std::string, Livery, std::less<>>& map, std::string_view id) {
    const auto it = map.find(id);
    return it == map.end() ? nullptr : std::make_shared<const Livery>(it->second);
}

float srgb_to_linear(std::uint32_t channel) {
    const float v = static_cast<float>(channel) / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

const char* finish_name(Finish finish) {
    const auto i = static_cast<std::size_t>(finish);
    return i < std::size(kFinishNames) ? kFinishNames[i] : "metallic";
}

std::optional<Finish> finish_index(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kFinishNames); ++i) {
        if (text == kFinishNames[i]) return static_cast<Finish>(i);
    }
    return std::nullopt;
}

std::optional<Rgb> parse_hex_rgb(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    Rgb v = 0;
    for (const char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = (v << 4) | static_cast<Rgb>(d);
    }
    return v;
}

std::string json_str_or_empty(const Json& object, std::string_view key) { return read_text_or(object, key, ""); }

float json_f32_or(const Json& object, std::string_view key, float fallback) {
    const auto v = read_number(object, key);
    if (!v) return fallback;
    const auto f = static_cast<float>(*v);
    return std::isfinite(f) ? f : fallback;
}

Json LiveryDecal::to_json() const { return {{"slot", slot}, {"sticker", sticker}, {"tint", rgb_json(tint)}}; }

Livery Livery::from_json(const Json& value, const LiveryCatalog& catalog) {
    Livery l;
    l.color = read_rgb(value, "color");
    l.rims = read_rgb(value, "rims");
    l.finish = finish_index(json_str_or_empty(value, "finish")).value_or(Finish::Metallic);

    if (const Json* w = member(value, "wrap"); w != nullptr && w->is_object()) {
        const std::string pattern = json_str_or_empty(*w, "pattern");
        if (const WrapDef* def = catalog.wrap_def(pattern); def != nullptr && def->pattern != 0) {
            l.wrap = LiveryWrap{pattern, read_rgb(*w, "color").value_or(kDefaultWrapColour),
                                std::clamp(json_f32_or(*w, "scale", 1.0f), 0.5f, 2.0f)};
        }
    }

    if (const Json* decals = member(value, "decals"); decals != nullptr && decals->is_array()) {
        for (const Json& d : *decals) {
            std::string slot = json_str_or_empty(d, "slot");
            std::string sticker = json_str_or_empty(d, "sticker");
            if (sticker == "banner-rezevav") sticker = "banner-venta";
            if (catalog.slot_def(slot) == nullptr || catalog.sticker_def(sticker) == nullptr) continue;
            std::erase_if(l.decals, [&](const LiveryDecal& taken) { return taken.slot == slot; });
            l.decals.push_back({std::move(slot), std::move(sticker), read_rgb(d, "tint")});
        }
        const std::uint64_t limit = std::max<std::uint64_t>(catalog.decal_limit, 1);
        if (l.decals.size() > limit) l.decals.resize(limit);
    }
    return l;
}

Json Livery::to_json() const {
    Json decal_list = Json::array();
    for (const auto& d : decals) decal_list.push_back(d.to_json());
    Json out = Json::object();
    out["color"] = rgb_json(color);
    out["decals"] = std::move(decal_list);
    out["finish"] = finish_name(finish);
    out["rims"] = rgb_json(rims);
    if (wrap) {
        out["wrap"] = {{"color", rgb_json(wrap->color)}, {"pattern", wrap->pattern}, {"scale", json_f32(wrap->scale)}};
    } else {
        out["wrap"] = nullptr;
    }
    return out;
}

bool Livery::is_default() const {
    return !color && !rims && !wrap && finish == Finish::Metallic && decals.empty();
}

std::shared_ptr<const Livery> LiveryCatalog::field_livery(std::uint64_t index) const {
    if (field.empty()) return nullptr;
    return std::make_shared<const Livery>(field[index % field.size()]);
}
std::shared_ptr<const Livery> LiveryCatalog::named_livery(std::string_view id) const { return shared_copy(named, id); }
std::shared_ptr<const Livery> LiveryCatalog::rival(std::string_view id) const { return shared_copy(rivals, id); }
const SlotDef* LiveryCatalog::slot_def(std::string_view id) const { return find_row(slots, id); }
const WrapDef* LiveryCatalog::wrap_def(std::string_view id) const { return find_row(wraps, id); }
const StickerDef* LiveryCatalog::sticker_def(std::string_view id) const { return find_row(stickers, id); }

FinishDef LiveryCatalog::finish_def(Finish finish) const {
    if (const FinishDef* def = find_row(finishes, finish_name(finish))) return *def;
    FinishDef fallback;
    fallback.id = finish_name(finish);
    return fallback;
}

Result<LiveryCatalog> load_livery_catalogue(std::string_view document) {
    auto parsed = parse_json_text(document);
    if (!parsed) return fail(std::move(parsed.error()));
    const Json doc = std::move(*parsed);
    static const Json kNull;
    LiveryCatalog cat;
    const Json* limits = member(doc, "limits");
    cat.decal_limit = std::clamp<std::uint64_t>(read_count(limits ? *limits : kNull, "maxDecals").value_or(8), 1, 8);

    const Json* finishes = member(doc, "finishes");
    if (finishes == nullptr || !finishes->is_array()) return fail("finishes");
    for (const Json& f : *finishes) {
        cat.finishes.push_back({json_str_or_empty(f, "id"), json_str_or_empty(f, "name"), json_f32_or(f, "flake", 1.0f),
                                json_f32_or(f, "gain", 1.0f), json_f32_or(f, "pearl", 0.0f), json_f32_or(f, "matte", 0.0f),
                                json_f32_or(f, "candy", 0.0f)});
    }

    const Json* wraps = member(doc, "wraps");
    if (wraps == nullptr || !wraps->is_array()) return fail("wraps");
    for (const Json& w : *wraps) {
        cat.wraps.push_back({json_str_or_empty(w, "id"), json_str_or_empty(w, "name"), read_count_u32(w, "pattern", 0)});
    }

    const Json* slots = member(doc, "slots");
    if (slots == nullptr || !slots->is_array()) return fail("slots");
    for (const Json& s : *slots) {
        const std::string face = json_str_or_empty(s, "face");
        const auto* it = std::find(std::begin(kFaceNames), std::end(kFaceNames), face);
        if (it == std::end(kFaceNames)) return fail("slot " + json_str_or_empty(s, "id") + ": face " + face);
        cat.slots.push_back({json_str_or_empty(s, "id"), json_str_or_empty(s, "name"),
                             static_cast<SlotFace>(it - std::begin(kFaceNames)), json_f32_or(s, "z", 0.5f),
                             json_f32_or(s, "y", 0.5f), json_f32_or(s, "x", 0.0f), json_f32_or(s, "size", 0.2f),
                             json_f32_or(s, "rot", 0.0f)});
    }

    const Json* pack_ptr = member(doc, "stickerPack");
    const Json& pack = pack_ptr != nullptr ? *pack_ptr : kNull;
    cat.sticker_pack = {json_str_or_empty(pack, "pack"),         json_str_or_empty(pack, "engineFile"),
                        json_str_or_empty(pack, "previewFile"),  read_count_u32(pack, "cols", 8),
                        read_count_u32(pack, "rows", 1),         read_count_u32(pack, "cell", 256)};
    const Json* stickers = member(pack, "stickers");
    if (stickers == nullptr || !stickers->is_array()) return fail("stickerPack.stickers");
    for (const Json& s : *stickers) {
        std::string id = json_str_or_empty(s, "id");
        std::string name = "livery.sticker." + id;
        cat.stickers.push_back({std::move(id), std::move(name), json_str_or_empty(s, "kind"), read_rgb(s, "tint"),
                                read_count_u32(s, "cell", 0)});
    }

    if (const Json* sets = member(doc, "stickerSets"); sets != nullptr && sets->is_array()) {
        for (const Json& s : *sets) {
            StickerSetDef set{json_str_or_empty(s, "id"), json_str_or_empty(s, "name"), {}};
            if (const Json* ids = member(s, "stickers"); ids != nullptr && ids->is_array()) {
                for (const Json& id : *ids) {
                    if (id.is_string()) set.stickers.push_back(id.get<std::string>());
                }
            }
            cat.sticker_sets.push_back(std::move(set));
        }
    }

    const Json* palette = member(doc, "palette");
    if (palette == nullptr || !palette->is_array()) return fail("palette");
    for (const Json& p : *palette) {
        const auto colour = read_rgb(p, "hex");
        if (colour) cat.palette.push_back({json_str_or_empty(p, "id"), *colour});
    }

    // Canon liveries are read against the catalogue built so far.
    for (const char* key : {"rivals", "named"}) {
        auto& target = std::string_view(key) == "rivals" ? cat.rivals : cat.named;
        std::map<std::string, Livery, std::less<>> read;
        if (const Json* map = member(doc, key); map != nullptr && map->is_object()) {
            for (const auto& [id, value] : map->items()) read.emplace(id, Livery::from_json(value, cat));
        }
        target = std::move(read);
    }
    if (const Json* field = member(doc, "field"); field != nullptr && field->is_array()) {
        std::vector<Livery> read;
        for (const Json& l : *field) read.push_back(Livery::from_json(l, cat));
        cat.field = std::move(read);
    }
    return cat;
}

const LiveryCatalog& livery_catalog() {
    static const LiveryCatalog catalog = [] {
        const auto text = embedded_file("liveries.json");
        if (!text) throw std::logic_error("data/liveries.json: not embedded");
        auto loaded = load_livery_catalogue(*text);
        if (!loaded) throw std::logic_error("data/liveries.json: " + loaded.error());
        return std::move(*loaded);
    }();
    return catalog;
}

BodyFrame livery_body_frame(const Json& vehicle) {
    float rear = -2.2f;
    float front = 2.2f;
    if (const Json* l = member(vehicle, "L"); l != nullptr && l->is_array() && l->size() == 2) {
        if ((*l)[0].is_number()) rear = (*l)[0].get<float>();
        if ((*l)[1].is_number()) front = (*l)[1].get<float>();
    }
    BodyFrame b;
    b.rear_z = std::fmin(rear, front - 1.0f);
    b.front_z = front;
    b.half_width = std::clamp(json_f32_or(vehicle, "W", 1.8f), 1.0f, 4.0f) * 0.5f;
    b.roof_height = std::clamp(json_f32_or(vehicle, "roofY", 1.45f), 0.8f, 4.0f);
    return b;
}

std::vector<DecalPlacement> decal_placements(const Livery& livery, const LiveryCatalog& catalog, const BodyFrame& body) {
    std::vector<DecalPlacement> out;
    const float length = body.front_z - body.rear_z;
    const std::size_t n = std::min<std::size_t>(livery.decals.size(), 8);
    for (std::size_t i = 0; i < n; ++i) {
        const LiveryDecal& d = livery.decals[i];
        const SlotDef* slot = catalog.slot_def(d.slot);
        const StickerDef* sticker = catalog.sticker_def(d.sticker);
        if (slot == nullptr || sticker == nullptr) continue;
        DecalPlacement p;
        p.z = body.rear_z + std::clamp(slot->z, 0.0f, 1.0f) * length;
        p.x = std::clamp(slot->x, -1.0f, 1.0f) * body.half_width * 0.85f;
        switch (slot->face) {
            case SlotFace::Left: p.x = body.half_width; break;
            case SlotFace::Right: p.x = -body.half_width; break;
            case SlotFace::Front: p.z = body.front_z; break;
            case SlotFace::Rear: p.z = body.rear_z; break;
            case SlotFace::Top: break;
        }
        p.y = std::clamp(slot->y, 0.0f, 1.2f) * body.roof_height;
        p.extent = slot->size * length * 0.5f;
        p.rotation = slot->rot * 0.017453292f;
        p.cell = sticker->cell;
        p.tint = d.tint.value_or(sticker->tint.value_or(0xffffff));
        p.face = slot->face;
        out.push_back(p);
    }
    return out;
}

std::array<float, 96> livery_gpu_block(const Livery& livery, const LiveryCatalog& catalog, const BodyFrame& body,
                                       const std::array<float, 16>& transform, std::uint32_t atlas) {
    std::array<float, 96> b{};
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t col = 0; col < 4; ++col) b[row * 4 + col] = transform[col * 4 + row];
    }
    const FinishDef finish = catalog.finish_def(livery.finish);
    b[12] = finish.flake;
    b[13] = finish.gain;
    b[14] = finish.pearl;
    b[15] = finish.matte;
    b[16] = finish.candy;
    b[18] = 1.0f;
    if (livery.wrap) {
        const WrapDef* def = catalog.wrap_def(livery.wrap->pattern);
        b[17] = def != nullptr ? static_cast<float>(def->pattern) : 0.0f;
        b[18] = livery.wrap->scale;
        b[20] = srgb_to_linear((livery.wrap->color >> 16) & 0xff);
        b[21] = srgb_to_linear((livery.wrap->color >> 8) & 0xff);
        b[22] = srgb_to_linear(livery.wrap->color & 0xff);
    }
    b[19] = body.roof_height;
    if (atlas != 0) {
        const auto placements = decal_placements(livery, catalog, body);
        for (std::size_t k = 0; k < placements.size() && k < 8; ++k) {
            const DecalPlacement& p = placements[k];
            float* d = &b[24 + 8 * k];
            d[0] = p.x;
            d[1] = p.y;
            d[2] = p.z;
            d[3] = p.extent;
            d[4] = static_cast<float>(p.cell * 8 + static_cast<std::uint32_t>(p.face));
            d[5] = static_cast<float>(p.tint);
            d[6] = p.rotation;
            d[7] = static_cast<float>(atlas);
        }
    }
    return b;
}

}  // namespace dv::core
