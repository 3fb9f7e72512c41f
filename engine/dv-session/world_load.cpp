#include "dv-session/world_load.hpp"

#include "dv-core/json_read.hpp"
#include "dv-core/prof.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-data/map.hpp"
#include "dv-session/hooks.hpp"
#include "dv-session/session.hpp"

#include <algorithm>

namespace dv::session {

namespace {

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr std::string_view kTileSuffix = ".dvl.gz";

// A JSON integer that is not negative, as its low 32 bits; floats and everything else are none.
std::optional<std::uint32_t> low_u32(const core::Json& v) {
    if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint32_t>(v.get<std::int64_t>());
    return std::nullopt;
}

std::vector<std::uint32_t> u32_list(const core::Json& obj, std::string_view key) {
    std::vector<std::uint32_t> out;
    const core::Json* a = obj.is_object() ? core::member(obj, key) : nullptr;
    if (!a || !a->is_array()) return out;
    out.reserve(a->size());
    for (const core::Json& e : *a) out.push_back(low_u32(e).value_or(0));
    return out;
}

std::uint32_t u32_or_zero(const core::Json& obj, std::string_view key) {
    const core::Json* v = obj.is_object() ? core::member(obj, key) : nullptr;
    return v ? low_u32(*v).value_or(0) : 0;
}


}  // namespace

NationalWindowSettings national_window_settings(bool phone) {
    if (!phone) return {};
    return {1000.0, 1000.0, 350.0, 5.0, 500.0, 400.0, 800.0, 1.5, 2, 44, 180.0, 64};
}

std::string missing_file_text(std::string_view path) { return std::string(path) + " ontbreekt"; }

std::optional<render::Bytes> stored_file(const render::AssetStore& store, std::string_view path) {
    if (!store.contains(path)) return std::nullopt;
    return store.read(path);
}

std::string logic_tile_key(std::string_view path) {
    const auto slash = path.rfind('/');
    std::string_view key = slash == std::string_view::npos ? path : path.substr(slash + 1);
    while (key.ends_with(kTileSuffix)) key.remove_suffix(kTileSuffix.size());
    return std::string(key);
}

std::vector<std::string> province_ids(std::span<const std::uint8_t> maps_json) {
    std::vector<std::string> ids;
    const auto doc = core::parse_json(as_text(maps_json));
    if (!doc || !doc->is_object()) return ids;
    const core::Json* list = core::member(*doc, "provinces");
    if (!list || !list->is_array()) return ids;
    for (const core::Json& e : *list)
        if (e.is_object())
            if (auto id = core::read_text(e, "id")) ids.push_back(std::move(*id));
    return ids;
}

Result<data::LogicTileIndex> parse_logic_index(std::span<const std::uint8_t> logic_json) {
    auto doc = core::parse_json_text(as_text(logic_json));
    if (!doc) return fail(std::move(doc.error()));
    const core::Json* tiles = doc->is_object() ? core::member(*doc, "tiles") : nullptr;
    if (!tiles || !tiles->is_array()) return fail("logic.json: no tiles");
    data::LogicTileIndex index;
    for (const core::Json& t : *tiles) {
        if (!t.is_array() || t.size() < 3 || !t[0].is_string()) return fail("logic.json: bad tile entry");
        const auto xz = data::parse_tile_key(t[0].get_ref<const std::string&>());
        const auto pack = low_u32(t[1]);
        const auto number = low_u32(t[2]);
        if (!xz || !pack || *pack > 255 || !number) return fail("logic.json: bad tile entry");
        index[*xz] = {static_cast<std::uint8_t>(*pack), *number};
    }
    return index;
}

std::optional<std::array<double, 4>> logic_bounds(std::span<const std::uint8_t> logic_json) {
    const auto doc = core::parse_json(as_text(logic_json));
    if (!doc || !doc->is_object()) return std::nullopt;
    const core::Json* b = core::member(*doc, "bounds");
    if (!b || !b->is_array() || b->size() != 4) return std::nullopt;
    std::array<double, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*b)[i].is_number()) return std::nullopt;
        out[i] = (*b)[i].get<double>();
    }
    return out;
}

// ---- province remap ----------------------------------------------------------------------------

Result<void> ChunkLoadContext::load_province_remap(std::span<const std::uint8_t> maps_json) {
    auto doc = core::parse_json_text(as_text(maps_json));
    if (!doc) return fail(std::move(doc.error()));
    const core::Json* list = doc->is_object() ? core::member(*doc, "provinces") : nullptr;
    if (!list || !list->is_array()) return fail("maps.json: no provinces");
    std::vector<ProvinceRemap> table;
    table.reserve(list->size());
    for (const core::Json& e : *list) {
        ProvinceRemap r;
        r.mat = u32_list(e, "mat");
        r.geo = u32_list(e, "geo");
        if (e.is_object())
            if (const core::Json* t = core::member(e, "terrain")) r.terrain = low_u32(*t);
        r.seg = u32_or_zero(e, "seg");
        r.circle = u32_or_zero(e, "circle");
        r.building = u32_or_zero(e, "building");
        r.area = u32_or_zero(e, "area");
        table.push_back(std::move(r));
    }
    remap = std::move(table);
    return {};
}

Result<const ProvinceRemap*> ChunkLoadContext::remap_for(std::uint32_t province) const {
    if (remap.empty()) return fail("missing national province remap");
    if (province >= remap.size())
        return fail("national province " + std::to_string(province) + " is not in the province remap");
    return &remap[province];
}

std::string roofs_path(std::string_view tile) { return "roofs/" + std::string(tile); }
std::string treesnat_path(std::string_view tile) { return "treesnat/" + std::string(tile); }
std::string aerial_path(std::string_view tile) { return "textures/aerial/" + std::string(tile) + ".webp"; }
std::string facades_path(std::string_view tile) { return "facades/" + std::string(tile); }

void ChunkLoadContext::put_roofs(std::string_view tile, render::Bytes bytes) const {
    side_files.put(roofs_path(tile), std::move(bytes));
}
void ChunkLoadContext::put_trees(std::string_view tile, render::Bytes bytes) const {
    side_files.put(treesnat_path(tile), std::move(bytes));
}
void ChunkLoadContext::put_aerial(std::string_view tile, render::Bytes bytes) const {
    side_files.put(aerial_path(tile), std::move(bytes));
}
void ChunkLoadContext::put_facades(std::string_view tile, render::Bytes bytes) const {
    side_files.put(facades_path(tile), std::move(bytes));
}

void ChunkLoadContext::clear_side_files(std::string_view tile) const {
    for (const std::string& p : {aerial_path(tile), roofs_path(tile), treesnat_path(tile), facades_path(tile)})
        side_files.take(p);
}

bool ChunkLoadContext::far_form(std::string_view tile) const { return far_tiles && tile.starts_with("far/"); }

// ---- world loading -----------------------------------------------------------------------------

Result<Session::LoadedWorld> Session::load_world_data(const render::AssetStore& store, bool national,
                                                      game::GameOptions options, StoreMap store_map) {
    const auto index = stored_file(store, "index.json");
    if (!index) return fail(missing_file_text("index.json"));
    const auto config = stored_file(store, "config.json");
    auto kv = std::make_unique<StoreMap>(std::move(store_map));

    if (!national) {
        const auto core_doc = stored_file(store, "core/core.json");
        if (!core_doc) return fail(missing_file_text("core/core.json"));
        const auto heights = stored_file(store, "core/heights.bin.gz");
        if (!heights) return fail(missing_file_text("core/heights.bin.gz"));
        game::WorldDocuments docs{*core_doc, *heights, std::nullopt};
        if (config) docs.region = std::span<const std::uint8_t>(*config);
        auto game = game::build_game_from_core(docs, *index, std::move(options), std::move(kv));
        if (!game) return fail(game.error().display());
        return LoadedWorld{std::move(*game), std::nullopt, 0};
    }

    const auto logic = stored_file(store, "logic.json");
    if (!logic) return fail(missing_file_text("logic.json"));
    const auto maps = stored_file(store, "maps.json");
    if (!maps) return fail(missing_file_text("maps.json"));
    std::optional<data::Region> region;
    if (config) {
        auto r = data::read_region_text(as_text(*config));
        if (!r) return fail(std::move(r.error()));
        region = std::move(*r);
    }
    auto tiles = parse_logic_index(*logic);
    if (!tiles) return fail(std::move(tiles.error()));
    std::vector<std::string> provinces = province_ids(*maps);
    const std::uint64_t province_count = provinces.size();

    std::optional<data::OverlayIndex> overlays;
    if (const auto ov = stored_file(store, "overlays.json")) {
        auto loaded = data::load_overlay_index(*ov);
        if (loaded) {
            data::register_overlay_tiles(*loaded, *tiles, provinces);
            overlays = std::move(*loaded);
        } else {
            session_log("overlays.json: " + loaded.error());
        }
    }

    const NationalWindowSettings settings = national_window_settings(options.phone);
    game::NationalStreamer streamer;
    streamer.half_size = settings.window_half;
    if (region && region->spawn) {
        streamer.centre_present = true;
        streamer.centre_flag = true;
        streamer.centre_x = (*region->spawn)[0];
        streamer.centre_z = (*region->spawn)[1];
    }
    if (!tiles->empty()) {
        std::int32_t x0 = INT32_MAX, z0 = INT32_MAX, x1 = INT32_MIN, z1 = INT32_MIN;
        for (const auto& [xz, entry] : *tiles) {
            x0 = std::min(x0, xz.first);
            z0 = std::min(z0, xz.second);
            x1 = std::max(x1, xz.first);
            z1 = std::max(z1, xz.second);
        }
        streamer.window = {x0 * 1000.0, z0 * 1000.0, (x1 + 1.0) * 1000.0, (z1 + 1.0) * 1000.0};
    }
    if (const auto b = logic_bounds(*logic)) streamer.window = *b;

    std::vector<std::string> paths = store.logic_paths();
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        auto bytes = store.take(path);
        if (!bytes) return fail(missing_file_text(path));
        const std::string key = logic_tile_key(path);
        auto tile = data::read_logic_tile(*bytes);
        if (!tile) return fail(tile.error().display());
        if (const auto xz = data::parse_tile_key(key)) streamer.received_tiles.insert(*xz);
    }

    auto game = game::build_game_for_world(std::move(streamer), *index, std::move(options), std::move(kv));
    if (!game) return fail(game.error().display());
    return LoadedWorld{std::move(*game), std::move(overlays), province_count};
}

void Session::load_game_data(game::Game& game, const render::AssetStore& store) {
    // The blacklist, jobs and parts readers belong to game parts this build does not have yet; the
    // files stay in the store for them. The named data files go to the running mode.
    static constexpr std::array<std::string_view, 9> kDataFiles = {
        "speed-cameras.json", "police-plan.json", "radio.json", "cover.json", "local-life.json",
        "waterroutes.json", "boat-outings.json", "traffic-reactions.json", "traffic-voices.json"};
    static constexpr std::array<std::string_view, 5> kModeFiles = {"speed-cameras.json", "police-plan.json",
                                                                    "radio.json", "cover.json", "traffic-voices.json"};
    for (const std::string_view name : kDataFiles) {
        const auto bytes = stored_file(store, name);
        if (!bytes) continue;
        if (std::find(kModeFiles.begin(), kModeFiles.end(), name) == kModeFiles.end()) continue;
        if (game.mode) game.mode->on_data(name, *bytes);
    }
}

void Session::install_furniture(FurnitureHandover handover, game::Game& game, FxLayers& fx) {
    (void)game;  // the game's street furniture is not in this build; the effect layers draw it
    core::ProfScope scope("h.furn_fx");
    fx.furniture = handover.items;
    fx.furniture_heights = handover.heights;
    fx.furniture_index = handover.render_index;
}

}  // namespace dv::session
