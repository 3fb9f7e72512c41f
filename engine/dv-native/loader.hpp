#pragma once
// The start-up load of one play session: the content root resolved, the core files and game data
// files fetched into a new asset store, and (in national play) the palette, start-up textures,
// vehicle fleet, national pages and logic tiles near the spawn point.
#include "dv-core/result.hpp"
#include "dv-data/world_doc.hpp"
#include "dv-native/index_pages.hpp"
#include "dv-native/load_trace.hpp"
#include "dv-native/loader_urls.hpp"
#include "dv-native/net/content_net.hpp"
#include "dv-native/net/load_progress.hpp"
#include "dv-render/assets.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::native {

// The folder of the content server that holds the radio and traffic reaction documents.
inline constexpr std::string_view kEngineFolder = "engine/";

struct SpawnPoint {
    bool valid = false;
    double x = 0.0;
    double z = 0.0;
};

struct StartupBundle {
    ContentSource source;
    Bytes world_bytes;  // regional: "world.dvb.gz"; national: the palette
    std::vector<std::string> vehicle_files;
    std::string fetch_report;
    render::AssetStore store;
    std::shared_ptr<const NationalPages> national_pages;
    std::pair<std::int32_t, std::int32_t> spawn_tile{0, 0};
};

// One file to download into the store.
struct FetchJob {
    std::string name;
    std::string url;
    std::optional<std::string> fallback_url;
    std::optional<std::string> fallback_name;
};

// One start-up texture of the national plan: path, optional head length, optional fallback path.
struct TexturePlanEntry {
    std::string path;
    std::optional<std::uint64_t> range;
    std::optional<std::string> fallback;
};

// What the renderer's texture pipeline contributes to the national start-up fetch. Each may be
// left empty: no GPU family then, and every start-up texture is fetched as its plain file.
struct StartupTextureHooks {
    // The GPU texture family of the device ("astc", "bc7", "etc2"), when it has one.
    std::function<std::optional<std::string>()> gpu_format;
    // The head sizes of a family's GPU texture manifest, or the manifest reader's failure.
    std::function<Result<std::map<std::string, std::uint64_t, std::less<>>>(std::span<const std::uint8_t>, std::string_view)>
        gpu_head_sizes;
    // The start-up texture plan for the renderer's start-up texture paths of the decoded palette.
    std::function<std::vector<TexturePlanEntry>(const data::WorldPack&, const std::vector<std::string>& paths,
                                                bool have_gpu_manifest)>
        plan;
};

struct LoadArgs {
    std::string origin;  // without a trailing "/"
    std::string region;
    std::string quality;
    bool national = false;
    SpawnPoint spawn;
    std::optional<std::string> staging;  // "nlStage", already checked by the host
    std::string root_pointer = std::string(kRootPointer);
    StartupTextureHooks textures;
};

int quality_tier(std::string_view quality);
bool data_file_skipped(bool national, std::string_view name);
// "file" of every "types" member whose "kind" is not "prop", in key order.
std::vector<std::string> vehicle_model_files(std::span<const std::uint8_t> vehicles_index_json);

// The texture paths of the regional world document at the quality's tier.
Result<std::vector<std::string>> load_world_document(const render::AssetStore& store, std::string_view quality);

std::vector<FetchJob> jobs_for_paths(const std::vector<std::string>& paths, const ContentSource& source);
std::vector<FetchJob> jobs_for_plan(const std::vector<TexturePlanEntry>& plan, const ContentSource& source);
// Downloads the jobs on min(limit, n) scoped threads; failures stay in the trace only.
void run_fetch_pool(LoadTrace& trace, const ContentNet& net, const render::AssetStore& store,
                    const std::vector<FetchJob>& jobs, std::size_t limit, LoadProgress* progress);

struct FleetPack {
    ContentSource source;
    std::vector<std::string> vehicle_files;
};
Result<FleetPack> load_world_packs(LoadTrace& trace, const ContentNet& net, std::string_view origin,
                                   const render::AssetStore& store);
std::vector<std::string> fleet_vehicle_model_files(const data::VehicleIndex& index);

// The national start-up stage's inputs and the places it fills.
struct StartupContext {
    LoadTrace& trace;
    const ContentNet& net;
    const render::AssetStore& store;
    std::vector<FetchJob> data_jobs;
    bool national = false;
    std::span<const std::uint8_t> palette;
    std::string quality;
    ContentSource& source;
    std::optional<std::string> gpu_base;
    bool gpu_paint = false;
    std::string root;
    std::string origin;
    LoadProgress* progress = nullptr;
    std::shared_ptr<const data::OverlayIndex> overlay;
    const StartupTextureHooks* hooks = nullptr;
    // Filled:
    std::uint32_t textures_ms = 0;
    std::pair<std::int32_t, std::int32_t> spawn_tile{0, 0};
    std::shared_ptr<const NationalPages> national_pages;
    std::optional<std::vector<std::string>> fleet_vehicle_files;
};
Result<void> fetch_startup_content(StartupContext& ctx);

// The URL prefix of "gpu/" paths from the header's GPU base: below the content root, or a whole
// URL prefix only when it lies on the content origin or an own content server.
std::optional<std::string> resolve_gpu_base(const std::optional<std::string>& header_base, std::string_view root,
                                            std::string_view origin, const ContentNet& net);

// The logic tiles within reach of the spawn point: (store name, content path to fetch).
std::vector<std::pair<std::string, std::string>> logic_tiles_near(std::span<const std::uint8_t> logic_json,
                                                                  const std::vector<std::string>& province_ids,
                                                                  double sx, double sz, std::string_view quality,
                                                                  const data::OverlayIndex* overlay);

Result<StartupBundle> load_asset_index(const ContentNet& net, const LoadArgs& args, LoadProgress& progress);

}  // namespace dv::native
