#include "dv-data/overlay_index.hpp"

#include "dv-core/log.hpp"
#include "dv-core/num.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-data/pack_routines.hpp"
#include "dv-data/typed_json.hpp"

#include <cmath>
#include <unordered_map>

namespace dv::data {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool valid_palette(std::string_view p) {
    if (p.size() < 2 || !starts_with(p, "o-")) return false;
    for (char c : p.substr(2))
        if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

std::string_view trim_slashes(std::string_view s) {
    while (!s.empty() && s.front() == '/') s.remove_prefix(1);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

const std::string* text_member(const core::Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

std::optional<std::size_t> palette_index(const OverlayIndex& index, std::string_view palette) {
    for (std::size_t i = 0; i < index.palettes.size(); ++i)
        if (index.palettes[i] == palette) return i;
    return std::nullopt;
}

// Palette name to the index of its first entry: thousands of overlays make the per-tile and
// per-chunk lookups quadratic when they walk the list.
using PaletteCodes = std::unordered_map<std::string_view, std::size_t>;

PaletteCodes palette_codes(const std::vector<std::string>& palettes) {
    PaletteCodes codes;
    codes.reserve(palettes.size());
    for (std::size_t i = 0; i < palettes.size(); ++i) codes.try_emplace(palettes[i], i);
    return codes;
}

std::optional<std::size_t> find_code(const PaletteCodes& codes, std::string_view palette) {
    const auto it = codes.find(palette);
    if (it == codes.end()) return std::nullopt;
    return it->second;
}

std::vector<Ring> read_rings(const core::Json& poly) {
    std::vector<Ring> rings;
    RingItems items{&poly};
    while (auto ring = ring_items_next(items)) rings.push_back(std::move(*ring));
    return rings;
}

std::vector<std::uint8_t> text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::optional<core::Json> parse_bytes(std::span<const std::uint8_t> bytes) {
    auto v = parse_json_value({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (!v) return std::nullopt;
    return std::move(*v);
}

}  // namespace

bool is_staging_name(std::string_view name) {
    std::string_view rest;
    if (name.size() > 15 && starts_with(name, "staging/overlay-")) rest = name.substr(16);
    else if (starts_with(name, "staging/world-")) rest = name.substr(14);
    else return false;
    if (rest.empty() || rest.size() > 48) return false;
    for (char c : rest)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

Result<OverlayIndex> load_overlay_index(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return fail(inflated.error().display());
    const auto b = inflated->bytes();
    auto doc = parse_json_value({reinterpret_cast<const char*>(b.data()), b.size()});
    if (!doc) return fail("overlays.json: " + doc.error());
    const core::Json& d = *doc;

    OverlayIndex index;
    if (const auto* base = text_member(d, "base")) index.base = std::string(trim_slashes(*base));
    if (!index.base.empty() && !is_staging_name(index.base)) return fail("overlays.json: bad base " + index.base);

    if (d.is_object() && d.contains("overlays") && d["overlays"].is_array()) {
        for (const auto& o : d["overlays"]) {
            const auto* id = text_member(o, "id");
            const auto* palette = text_member(o, "palette");
            if (!id || !palette) continue;
            if (!valid_palette(*palette)) return fail("overlays.json: bad palette " + *palette);
            index.palettes.push_back(*palette);
            OverlayEntry entry{*id, {}};
            if (auto it = o.find("poly"); it != o.end()) entry.rings = read_rings(*it);
            index.overlays.push_back(std::move(entry));
        }
    }

    const PaletteCodes codes = palette_codes(index.palettes);
    if (d.is_object() && d.contains("render") && d["render"].is_object()) {
        const core::Json& r = d["render"];
        const auto* p = text_member(r, "palette");
        const std::string palette = p ? *p : std::string();
        if (index.base.empty() || palette != index.base + "/palette.dvb.gz")
            return fail("overlays.json: render palette " + palette + " outside the stage");
        OverlayRender render{palette, {}};
        if (auto it = r.find("chunks"); it != r.end() && it->is_array()) {
            const std::string inside = index.base + "/o-";
            for (const auto& c : *it) {
                bool ok = true;
                for (const char* key : {"file", "rich_file", "far_file"}) {
                    const auto* f = text_member(c, key);
                    if (f && (!starts_with(*f, inside) || f->find("..") != std::string::npos)) ok = false;
                }
                const auto* key = text_member(c, "key");
                if (!ok || !key || !parse_tile_key(*key)) return fail("overlays.json: render chunk outside the stage");
                const auto* cp = text_member(c, "palette");
                if (cp && find_code(codes, *cp)) render.chunks.push_back(c);
            }
        }
        index.render = std::move(render);
    }

    if (d.is_object() && d.contains("tiles") && d["tiles"].is_array()) {
        for (const auto& t : d["tiles"]) {
            if (!t.is_array() || t.size() < 3 || !t[0].is_string() || !t[1].is_string()) continue;
            const auto key = parse_tile_key(t[0].get_ref<const std::string&>());
            const auto pal = find_code(codes, t[1].get_ref<const std::string&>());
            const core::Json& n = t[2];
            if (!key || !pal || !(n.is_number_unsigned() || (n.is_number_integer() && n.get<std::int64_t>() >= 0)))
                continue;
            index.tiles.push_back({key->first, key->second, static_cast<std::uint32_t>(*pal),
                                   static_cast<std::uint32_t>(n.get<std::uint64_t>())});
        }
    }
    return index;
}

std::string overlay_logic_path(const OverlayIndex& index, std::string_view path) {
    if (!starts_with(path, "logic/") || index.base.empty()) return std::string(path);
    std::string_view rest = path.substr(6);
    const std::string_view pack = rest.substr(0, rest.find('/'));
    if (!palette_index(index, pack)) return std::string(path);
    return index.base + "/" + std::string(path);
}

std::optional<std::string> overlay_texture_path(const OverlayIndex& index, std::string_view path) {
    if (!index.render || !starts_with(path, "textures/")) return std::nullopt;
    const std::string_view rest = path.substr(9);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view pack = rest.substr(0, slash);
    const std::string_view tail = rest.substr(slash + 1);
    if (!palette_index(index, pack) || tail.find("..") != std::string_view::npos) return std::nullopt;
    return index.base + "/" + std::string(pack) + "/textures/" + std::string(tail);
}

std::vector<std::uint8_t> merge_overlay_tiles(const OverlayIndex& index, std::span<const std::uint8_t> bytes,
                                              std::uint64_t first_code) {
    auto doc = parse_bytes(bytes);
    if (!doc) return {bytes.begin(), bytes.end()};
    if (doc->is_object() && doc->contains("tiles") && (*doc)["tiles"].is_array()) {
        core::Json& tiles = (*doc)["tiles"];
        std::map<std::string, std::size_t> by_key;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const core::Json& e = tiles[i];
            if (e.is_array() && !e.empty() && e[0].is_string() && parse_tile_key(e[0].get_ref<const std::string&>()))
                by_key[e[0].get<std::string>()] = i;
        }
        for (const auto& t : index.tiles) {
            const std::string key = format_tile_key(t.x, t.z);
            core::Json entry = core::Json::array({key, first_code + t.palette, t.number});
            if (auto it = by_key.find(key); it != by_key.end()) tiles[it->second] = std::move(entry);
            else tiles.push_back(std::move(entry));
        }
    }
    return text_bytes(core::json_text(*doc));
}

std::vector<std::uint8_t> merge_overlay_chunks(const OverlayIndex& index, std::span<const std::uint8_t> bytes,
                                               std::uint64_t first_code) {
    if (!index.render) return {bytes.begin(), bytes.end()};
    auto doc = parse_bytes(bytes);
    if (!doc || !doc->is_object() || !doc->contains("chunks") || !(*doc)["chunks"].is_array())
        return {bytes.begin(), bytes.end()};
    core::Json& chunks = (*doc)["chunks"];
    std::map<std::string, std::size_t> by_key;
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (const auto* key = text_member(chunks[i], "key")) by_key[*key] = i;
    const PaletteCodes codes = palette_codes(index.palettes);
    for (const auto& c : index.render->chunks) {
        const auto* palette = text_member(c, "palette");
        const auto j = palette ? find_code(codes, *palette) : std::nullopt;
        if (!j) continue;
        core::Json copy = c;
        copy.erase("palette");
        copy["p"] = first_code + *j;
        const auto* key = text_member(copy, "key");
        auto it = key ? by_key.find(*key) : by_key.end();
        if (it != by_key.end()) chunks[it->second] = std::move(copy);
        else chunks.push_back(std::move(copy));
    }
    return text_bytes(core::json_text(*doc));
}

std::size_t register_overlay_tiles(const OverlayIndex& index, LogicTileIndex& tiles, std::vector<std::string>& packs) {
    const std::vector<std::size_t> codes = intern_palette_names(index.palettes, packs);
    std::size_t skipped = 0;
    const OverlayTile* first_skipped = nullptr;
    for (const auto& t : index.tiles) {
        if (t.palette >= codes.size()) continue;  // not from this index's palettes
        const std::size_t code = codes[t.palette];
        if (code > 255) {
            if (skipped++ == 0) first_skipped = &t;
            continue;
        }
        tiles[{t.x, t.z}] = {static_cast<std::uint8_t>(code), t.number};
    }
    if (skipped > 0)
        core::log_line("overlays.json: " + std::to_string(skipped) + " tiles skipped, their pack codes beyond 255 (first " +
                       format_tile_key(first_skipped->x, first_skipped->z) + " of " +
                       index.palettes[first_skipped->palette] + ", code " +
                       std::to_string(codes[first_skipped->palette]) + ")");
    return index.tiles.size();
}

std::optional<std::pair<std::string, std::uint32_t>> texture_detail_file(const TextureEntry& entry, bool want_low,
                                                                         bool want_phone) {
    if (!entry.file || entry.file->ends_with(".raw")) return std::nullopt;
    if (want_phone && entry.phone_file) {
        const std::uint32_t level = entry.phone_shift.value_or(1);
        return std::pair{*entry.phone_file, level};
    }
    if (want_low && entry.low_file) return std::pair{*entry.low_file, 1u};
    return std::nullopt;
}

}  // namespace dv::data
