#pragma once
// Keeping the disk cache bounded: version pruning after a region index loads, least-recently-used
// eviction past the budget, and clearing on request. Each runs on a thread of its own.
#include "dv-native/net/content_net.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace dv::native {

struct FolderUsage {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

struct CacheFileEntry {
    std::int64_t mtime = 0;  // the file system's last-write time as a count
    std::uint64_t size = 0;
    std::filesystem::path path;
};

// Walks skip temporary files and national page folders in use.
FolderUsage folder_usage(const std::filesystem::path& folder);
std::vector<CacheFileEntry> list_cache_files(const std::filesystem::path& folder);

// Deletes every sub-folder of `folder` not named in `keep`; returns the bytes freed.
std::uint64_t prune_versions(const std::filesystem::path& folder, const std::vector<std::string>& keep,
                             SharedCacheState& state);
// Deletes the least recently used files until the total is at most `target`.
std::uint64_t evict_lru(const std::filesystem::path& cache_folder, std::uint64_t target, SharedCacheState& state);
void cache_lru_thread(const std::filesystem::path& cache_folder, SharedCacheState& state,
                      std::atomic<bool>& lru_running, std::uint64_t target);

// Starts "dv-cache-evict" for a region whose index named `version`; none without a cache path or
// for a region that is not one plain folder name.
std::optional<std::thread> start_cache_eviction(const ContentNet& net, std::string_view base_url,
                                                std::string_view region, std::string_view version);
void cache_evict_thread(const std::filesystem::path& baked, const std::string& region, const std::string& version,
                        SharedCacheState& state, const std::filesystem::path& cache_folder);

// Empties the cache folder, leaving national page folders in use; the state becomes counted.
void clear_asset_cache(const ContentNet& net);

// Establishes the count when it is not yet established (under the state's lock).
void count_cache(const std::filesystem::path& cache_folder, SharedCacheState& state);

}  // namespace dv::native
