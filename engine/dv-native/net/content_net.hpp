#pragma once
// The engine's one handle on the content network: the cache folder, the two agents, and the
// bookkeeping that every clone shares (cache size, eviction flag, counters). Copying a ContentNet is
// the clone: the path is copied, everything else is shared.
#include "dv-native/net/agent.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::native {

// Size accounting of the cache folder. Uncounted until a walk or a clear establishes it; every
// change saturates at 0.
struct CacheState {
    bool counted = false;
    std::uint64_t total = 0;  // bytes, temporary files excluded
    std::uint64_t files = 0;
};

struct SharedCacheState {
    std::mutex mutex;
    CacheState state;
};

// Counters, only ever increased, and the list of failed URLs.
struct NetStats {
    std::atomic<std::uint64_t> downloads{0};
    std::atomic<std::uint64_t> downloaded_bytes{0};
    std::atomic<std::uint64_t> body_bytes_read{0};
    std::atomic<std::uint64_t> cache_hits{0};
    std::atomic<std::uint64_t> failures{0};
    std::atomic<std::uint64_t> core_content_failures{0};
    std::atomic<std::uint64_t> own_server_requests{0};

    // (URL without query, status), at most 128, no pair twice.
    void note_failed_url(std::string url, std::uint16_t status);
    std::vector<std::pair<std::string, std::uint16_t>> failed_urls() const;
    // The host's loading-work figure.
    std::uint64_t work() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::uint16_t>> failed_;
};

inline constexpr std::size_t kFailedUrlLimit = 128;
inline constexpr std::uint64_t kCacheBudget = 1610612736;  // 1536 MiB

// The process-wide registry of national page folders in use: every live pages index holds its
// folder's token. The cache walks and the clear leave a folder alone while its token lives.
struct PagesToken {};

class PagesRegistry {
public:
    // The live token of the folder (by its name), made when there is none.
    std::shared_ptr<PagesToken> acquire(const std::string& folder_name);
    bool in_use(std::string_view folder_name) const;
    // Drops dead entries; then calls `f` with the registry locked, for a whole clean-up.
    template <class F>
    void locked(F&& f) {
        std::lock_guard lock(mutex_);
        drop_dead_locked();
        f([this](std::string_view name) { return in_use_locked(name); });
    }

private:
    void drop_dead_locked();
    bool in_use_locked(std::string_view folder_name) const;
    mutable std::mutex mutex_;
    std::map<std::string, std::weak_ptr<PagesToken>, std::less<>> tokens_;
};

PagesRegistry& national_pages_in_use();

class ContentNet {
public:
    // Creates the cache folder (with parents) when one is given; errors are ignored.
    explicit ContentNet(std::optional<std::filesystem::path> cache_folder);
    // The same with agents of the caller's choosing (tests use scripted ones).
    ContentNet(std::optional<std::filesystem::path> cache_folder, std::shared_ptr<HttpAgent> agent,
               std::shared_ptr<HttpAgent> fallback_agent);

    const std::optional<std::filesystem::path>& cache_folder() const { return cache_folder_; }
    HttpAgent& agent() const { return *agent_; }
    HttpAgent& fallback_agent() const { return *fallback_agent_; }
    SharedCacheState& cache_state() const { return *cache_state_; }
    const std::shared_ptr<SharedCacheState>& cache_state_handle() const { return cache_state_; }
    const std::shared_ptr<std::atomic<bool>>& lru_running() const { return lru_running_; }
    NetStats& stats() const { return *stats_; }
    std::uint64_t budget() const { return budget_; }

    // The own content servers' base addresses (a setting; counted, never trusted more).
    void set_own_servers(std::vector<std::string> bases);
    bool is_own_server_url(std::string_view url) const;

private:
    std::optional<std::filesystem::path> cache_folder_;
    std::shared_ptr<HttpAgent> agent_;
    std::shared_ptr<HttpAgent> fallback_agent_;
    std::shared_ptr<SharedCacheState> cache_state_;
    std::shared_ptr<std::atomic<bool>> lru_running_;
    std::shared_ptr<NetStats> stats_;
    std::shared_ptr<const std::vector<std::string>> own_servers_;
    std::uint64_t budget_ = kCacheBudget;
};

// The platform's cache folder for downloads: $XDG_CACHE_HOME/dravena, else ~/.cache/dravena; none
// when neither variable gives an absolute folder.
std::optional<std::filesystem::path> default_cache_folder();

// The cache file name of a text: ASCII letters, digits, "-", ".", "/" and "_" stay; every other
// character (Unicode scalar) becomes one "_". Never fails.
std::string cache_file_name(std::string_view text);
// Whether a cache key names a place inside the cache folder: not empty, no "..", no leading "/",
// no empty or "." segment, no backslash.
bool cache_key_allowed(std::string_view key);
// The cache file of a URL (text after the first "://", mapped by cache_file_name); none without a
// cache folder or for a key that could leave it.
std::optional<std::filesystem::path> cache_path_for(const ContentNet& net, std::string_view url);

// "#dv-range=n" at the end of a URL: the URL before it and n, when n is a non-zero u64.
std::pair<std::string_view, std::optional<std::uint64_t>> split_range_fragment(std::string_view url);
std::string ranged_url(std::string_view url, std::uint64_t n);

bool is_core_content_url(std::string_view url);
bool is_immutable_url(std::string_view url);
std::string_view strip_query(std::string_view url);

}  // namespace dv::native
