#pragma once
// Car liveries: the livery record with its JSON reader and writer, the built-in catalogue
// ("data/liveries.json", compiled in) of finishes, wraps, sticker spots, stickers, palette and the
// canon liveries, the lookups the game makes in it, and the paint shader's per-car block.
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::core {

using Rgb = std::uint32_t;  // 0xRRGGBB

enum class Finish : std::uint8_t { Metallic, Gloss, Matte, Pearl, Candy };
const char* finish_name(Finish finish);
std::optional<Finish> finish_index(std::string_view text);

enum class SlotFace : std::uint8_t { Left, Right, Top, Front, Rear };

struct LiveryWrap {
    std::string pattern;  // a catalogue wrap id
    Rgb color = 0;
    float scale = 1.0f;  // 0.5 to 2.0
};

struct LiveryDecal {
    std::string slot;
    std::string sticker;
    std::optional<Rgb> tint;

    Json to_json() const;
};

struct LiveryCatalog;

struct Livery {
    std::optional<Rgb> color;
    Finish finish = Finish::Metallic;
    std::optional<Rgb> rims;
    std::optional<LiveryWrap> wrap;
    std::vector<LiveryDecal> decals;

    // Never fails: unknown or invalid parts are dropped or take their defaults.
    static Livery from_json(const Json& value, const LiveryCatalog& catalog);
    Json to_json() const;
    bool is_default() const;
};

struct FinishDef {
    std::string id, name;
    float flake = 1.0f, gain = 1.0f, pearl = 0.0f, matte = 0.0f, candy = 0.0f;
};
struct WrapDef {
    std::string id, name;
    std::uint32_t pattern = 0;  // 0: no pattern
};
struct SlotDef {
    std::string id, name;
    SlotFace face = SlotFace::Left;
    float z = 0.5f, y = 0.5f, x = 0.0f, size = 0.2f, rot = 0.0f;
};
struct StickerDef {
    std::string id, name, kind;
    std::optional<Rgb> tint;
    std::uint32_t cell = 0;
};
struct StickerSetDef {
    std::string id, name;
    std::vector<std::string> stickers;
};
struct PaletteColour {
    std::string id;
    Rgb colour = 0;
};
struct StickerPack {
    std::string pack, engine_file, preview_file;
    std::uint32_t cols = 8, rows = 1, cell = 256;
};

struct LiveryCatalog {
    std::uint64_t decal_limit = 8;
    std::vector<FinishDef> finishes;
    std::vector<WrapDef> wraps;
    std::vector<SlotDef> slots;
    std::vector<StickerDef> stickers;
    std::vector<StickerSetDef> sticker_sets;
    std::vector<PaletteColour> palette;
    StickerPack sticker_pack;
    std::vector<Livery> field;
    std::map<std::string, Livery, std::less<>> rivals;
    std::map<std::string, Livery, std::less<>> named;

    // The field livery at index modulo the field's length; none for an empty field.
    std::shared_ptr<const Livery> field_livery(std::uint64_t index) const;
    std::shared_ptr<const Livery> named_livery(std::string_view id) const;
    std::shared_ptr<const Livery> rival(std::string_view id) const;
    const SlotDef* slot_def(std::string_view id) const;
    const WrapDef* wrap_def(std::string_view id) const;
    const StickerDef* sticker_def(std::string_view id) const;
    FinishDef finish_def(Finish finish) const;
};

Result<LiveryCatalog> load_livery_catalogue(std::string_view document);
// The process-wide catalogue from the embedded "data/liveries.json", loaded on first use.
const LiveryCatalog& livery_catalog();

struct BodyFrame {
    float rear_z = -2.2f, front_z = 2.2f, half_width = 0.9f, roof_height = 1.45f;
};
// From a vehicle description object ("L", "W", "roofY").
BodyFrame livery_body_frame(const Json& vehicle);

struct DecalPlacement {
    float x = 0, y = 0, z = 0, extent = 0;
    std::uint32_t cell = 0;
    Rgb tint = 0xffffff;
    float rotation = 0;
    SlotFace face = SlotFace::Left;
};
std::vector<DecalPlacement> decal_placements(const Livery& livery, const LiveryCatalog& catalog, const BodyFrame& body);

// The paint shader's 96 floats (384 bytes). `transform` is column-major; an atlas of 0 leaves the
// decals out.
std::array<float, 96> livery_gpu_block(const Livery& livery, const LiveryCatalog& catalog, const BodyFrame& body,
                                       const std::array<float, 16>& transform, std::uint32_t atlas);

std::optional<Rgb> parse_hex_rgb(std::string_view text);
std::string json_str_or_empty(const Json& object, std::string_view key);
float json_f32_or(const Json& object, std::string_view key, float fallback);

}  // namespace dv::core
