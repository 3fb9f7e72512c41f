#pragma once
// The content server's manifests as the renderer and the loader read them: the world index and its
// tile entries, the vehicle fleet index, the content-hash header of an index document, and two small
// generic readers. The world and fleet index records and their reader are the data layer's; this
// header names them where the content code looks for them and adds the readers only it needs.
#include "dv-core/result.hpp"
#include "dv-data/indexes.hpp"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::render {

using data::BakedChunkEntry;
using data::BakedIndex;
using data::SharedAssets;
using data::StreamBudgets;
using data::TierBudget;
using data::VehicleIndex;
using data::VehicleIndexEntry;

// The content-hash view of an index document. The first five members are read from JSON; the
// rest are filled from the national root pointer when a content root is resolved.
struct VersionHeader {
    std::optional<std::string> content_hash;
    std::optional<std::string> content_hash_v2;  // preferred to content_hash
    std::optional<std::string> shared_hash;
    std::optional<std::string> shared_hash_v2;
    core::Json shared;  // held as read; null when absent

    std::optional<std::string> publication;  // 16 hexadecimal digits, national root only
    std::optional<std::string> roofs_base;
    std::optional<std::string> trees_base;
    std::optional<std::string> facades_base;
    std::optional<std::string> gpu_base;      // ends with "/"
    std::optional<std::string> palette_slim;  // "<name>.dvb.gz"
    bool gpu_paint = false;                   // only together with gpu_base
    // Which group bases a developer switch set (only those may name local folders).
    bool roofs_from_switch = false;
    bool trees_from_switch = false;
    bool facades_from_switch = false;
};

// "index.json" as the world index, with the national stream defaults applied.
Result<BakedIndex> read_baked_index(std::span<const std::uint8_t> bytes);
Result<VersionHeader> parse_version_header(std::span<const std::uint8_t> bytes);
Result<VehicleIndex> parse_vehicle_index(std::span<const std::uint8_t> bytes);
// An object whose members are kept as their exact JSON text; a repeated name keeps the later value.
Result<std::map<std::string, std::string>> parse_raw_members(std::span<const std::uint8_t> bytes);
// An array of two-text arrays, in input order.
Result<std::vector<std::pair<std::string, std::string>>> parse_text_pairs(std::string_view text);

}  // namespace dv::render
