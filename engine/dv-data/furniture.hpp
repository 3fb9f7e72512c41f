#pragma once
// The street furniture document "furniture.json.gz": placed items stored column by column, with a
// shared type table and tune table, and the reader that forms them into furniture records.
#include "dv-data/asset_error.hpp"
#include "dv-data/poi_classes.hpp"
#include "dv-data/typed_index.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::data {

// Overrides of an item's drawing distances and of how it gives way when struck; one per tune
// entry, shared by every item that names it.
struct FurnitureTune {
    float near = 0.0f;
    float far = 0.0f;
    float cull = 0.0f;
    float brk = 0.0f;  // "break"
    bool topple = false;
};

// One placed item, as every model builder, placement and collision routine reads it.
struct FurnitureRecord {
    std::optional<std::string> text;  // lettering
    double x = 0.0;
    double z = 0.0;
    std::shared_ptr<const FurnitureTune> tune;  // none: the kind's defaults
    float a = 0.0f;                             // yaw, radians
    float w = 0.0f;
    float h = 0.0f;
    float d = 0.0f;
    bool s = false;
    FurnitureKind kind = 0;
    std::uint8_t variant = 0;
};

struct FurnitureSet {
    std::string region;
    std::vector<FurnitureRecord> items;
};

// Inflates when gzip, reads the document and forms its items. Fails with the gzip error, the
// JSON reader's error, or a format error for a wrong "format" or a newer "version".
AssetResult<FurnitureSet> read_furniture_doc(std::span<const std::uint8_t> bytes);

namespace furniture {

// The inflated document text; only white space may follow it.
Result<Doc> read_doc(std::string_view text);

// A tune whose four distances are all 0 (-0 included) and that does not topple is no tune.
bool is_no_tune(const TuneRaw& tune);

}  // namespace furniture

}  // namespace dv::data
