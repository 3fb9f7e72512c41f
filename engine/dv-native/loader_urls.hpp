#pragma once
// Where every content path of a play session is fetched from: resolving a content root to its
// current index, the content source record that maps paths to URLs, and the texts it reports.
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"
#include "dv-data/overlay_index.hpp"
#include "dv-native/net/agent.hpp"
#include "dv-render/manifests.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::native {

using render::VersionHeader;

// The fetcher a loader hands out: URL -> body or failure text (recorded in the load's trace).
using Fetcher = std::function<Result<Bytes>(std::string_view url)>;

// The shipped root pointer of the national map.
inline constexpr std::string_view kRootPointer = "round10-v2";

struct ResolvedIndex {
    Bytes index_body;
    VersionHeader header;
};

// Fetches and checks the manifests of content root `root` (ends with "/").
Result<ResolvedIndex> resolve_content_source(std::string_view root, bool national, const Fetcher& fetch,
                                             std::string_view root_pointer = kRootPointer);

struct ContentSource {
    std::string hash;
    std::string origin;
    std::string region;
    std::string base;         // ends with "/"
    std::string shared_base;  // ends with "/", or empty
    std::vector<std::string> prefixes;
    std::optional<std::string> roofs_base, trees_base, facades_base;
    std::optional<std::string> gpu_base;
    std::shared_ptr<const std::set<std::string, std::less<>>> listed;
    std::shared_ptr<const std::map<std::string, std::string, std::less<>>> national_texture_dirs;
    std::shared_ptr<const std::map<std::string, std::string, std::less<>>> texture_aliases;
    std::shared_ptr<const std::map<std::string, std::uint64_t, std::less<>>> gpu_textures;
    std::shared_ptr<const ContentSource> fleet;
    std::shared_ptr<const data::OverlayIndex> overlay_index;
    bool national = false;
    std::uint8_t format = 0;
    // Group bases that a developer switch set to a local folder: the only places a side file may
    // be read from the local disk.
    std::vector<std::string> local_side_bases;

    static ContentSource empty();

    std::string url_for(std::string_view path) const;
    std::string plain_url(std::string_view path) const;
    std::optional<std::pair<std::string, std::string>> asset_url(std::string_view path) const;
    bool is_listed(std::string_view path) const;
    bool is_unlisted_pack_path(std::string_view path) const;
    core::Json status_json() const;
};

// The source of a region or the national map, from its resolved index (rules of the root).
ContentSource build_content_source(const ResolvedIndex& resolved, std::string_view root, std::string_view origin,
                                   std::string_view region, bool national);

// The content hash the source took from its index (v2, else v1), if any.
std::optional<std::string> content_hash_of(const VersionHeader& header);

}  // namespace dv::native
