#include "dv-render/assets.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "dv-core/memtrack.hpp"

namespace dv::render {
namespace {

// Heterogeneous lookup so that a string_view path needs no copy to be found.
struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;

bool starts_with_any(std::string_view path, std::initializer_list<std::string_view> prefixes) {
    for (std::string_view p : prefixes) {
        if (path.starts_with(p)) return true;
    }
    return false;
}

void erase_path(PathSet& set, std::string_view path) {
    if (auto it = set.find(path); it != set.end()) set.erase(it);
}

}  // namespace

struct AssetStore::Table {
    std::shared_mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const Bytes>, PathHash, std::equal_to<>> files;
};

struct AssetStore::Requests {
    std::mutex lock;
    std::vector<std::string> wanted;
    PathSet in_flight;
    PathSet requested;
    PathSet missing;
    bool textures_on_demand = false;
};

AssetStore::AssetStore() : table_(std::make_shared<Table>()), requests_(std::make_shared<Requests>()) {}

void AssetStore::put(std::string_view path, Bytes bytes) const {
    core::CategoryScope category(core::MemCategory::AssetFiles);
    auto shared = std::make_shared<const Bytes>(std::move(bytes));
    std::shared_ptr<const Bytes> replaced;  // dropped after the lock is released
    {
        std::unique_lock lock(table_->lock);
        auto it = table_->files.find(path);
        if (it == table_->files.end()) {
            table_->files.emplace(std::string(path), std::move(shared));
        } else {
            replaced = std::exchange(it->second, std::move(shared));
        }
    }
    std::lock_guard lock(requests_->lock);
    erase_path(requests_->in_flight, path);
    erase_path(requests_->missing, path);
}

void AssetStore::mark_missing(std::string_view path) const {
    std::lock_guard lock(requests_->lock);
    erase_path(requests_->in_flight, path);
    requests_->missing.emplace(path);
}

std::optional<Bytes> AssetStore::get(std::string_view path) const {
    {
        std::shared_lock lock(table_->lock);
        if (auto it = table_->files.find(path); it != table_->files.end()) return *it->second;
    }
    // A missing index is never requested, except the national tile index.
    if (path.ends_with("index.json") && path != "t/index.json") return std::nullopt;
    std::lock_guard lock(requests_->lock);
    bool on_demand =
        starts_with_any(path, {"textures/minimap/", "vehicles/", "livery/", "trees/", "t/", "people/"}) ||
        (requests_->textures_on_demand && starts_with_any(path, {"textures/", "gpu/"}));
    if (on_demand && requests_->requested.emplace(path).second) requests_->wanted.emplace_back(path);
    return std::nullopt;
}

bool AssetStore::contains(std::string_view path) const {
    std::shared_lock lock(table_->lock);
    return table_->files.contains(path);
}

Bytes AssetStore::read(std::string_view path) const {
    std::shared_lock lock(table_->lock);
    if (auto it = table_->files.find(path); it != table_->files.end()) return *it->second;
    return {};
}

std::optional<Bytes> AssetStore::take(std::string_view path) const {
    std::shared_ptr<const Bytes> bytes;
    {
        std::unique_lock lock(table_->lock);
        auto it = table_->files.find(path);
        if (it == table_->files.end()) return std::nullopt;
        bytes = std::move(it->second);
        table_->files.erase(it);
    }
    // Usually the last owner; a copy only when a concurrent reader still holds the buffer.
    return *bytes;
}

std::vector<std::string> AssetStore::logic_paths() const {
    std::vector<std::string> paths;
    std::shared_lock lock(table_->lock);
    for (const auto& [path, bytes] : table_->files) {
        if (path.starts_with("logic/")) paths.push_back(path);
    }
    return paths;
}

std::vector<std::pair<std::string, std::size_t>> AssetStore::file_sizes() const {
    std::vector<std::pair<std::string, std::size_t>> sizes;
    std::shared_lock lock(table_->lock);
    sizes.reserve(table_->files.size());
    for (const auto& [path, bytes] : table_->files) sizes.emplace_back(path, bytes->size());
    return sizes;
}

bool AssetStore::is_listed(std::string_view path) const {
    std::lock_guard lock(requests_->lock);
    return requests_->missing.contains(path);
}

void AssetStore::release(std::string_view path) const {
    std::lock_guard requests_lock(requests_->lock);
    bool releasable = (requests_->textures_on_demand && path.starts_with("textures/")) ||
                      starts_with_any(path, {"gpu/", "trees/", "people/"}) ||
                      (path.starts_with("vehicles/") && path != "vehicles/index.json");
    if (!releasable) return;
    std::shared_ptr<const Bytes> dropped;
    {
        std::unique_lock table_lock(table_->lock);
        if (auto it = table_->files.find(path); it != table_->files.end()) {
            dropped = std::move(it->second);
            table_->files.erase(it);
        }
    }
    erase_path(requests_->requested, path);
}

std::vector<std::string> AssetStore::take_wanted() const {
    std::lock_guard lock(requests_->lock);
    std::vector<std::string> taken = std::exchange(requests_->wanted, {});
    for (const std::string& path : taken) requests_->in_flight.insert(path);
    return taken;
}

void AssetStore::set_textures_on_demand(bool on) const {
    std::lock_guard lock(requests_->lock);
    requests_->textures_on_demand = on;
}

std::size_t AssetStore::pending_count() const {
    std::lock_guard lock(requests_->lock);
    return requests_->wanted.size() + requests_->in_flight.size();
}

void AssetStore::sweep_unused(const MarkUsedAssets& mark_used_assets) const {
    std::lock_guard requests_lock(requests_->lock);
    std::unique_lock table_lock(table_->lock);
    std::vector<std::string> candidates;
    for (const auto& [path, bytes] : table_->files) {
        if (!path.starts_with("vehicles/") && !path.starts_with("textures/minimap/")) candidates.push_back(path);
    }
    if (candidates.empty()) return;
    std::vector<bool> used = mark_used_assets(candidates);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // A flag list shorter than the candidates leaves the unanswered ones stored.
        if (i >= used.size() || used[i]) continue;
        table_->files.erase(candidates[i]);
        erase_path(requests_->requested, candidates[i]);
    }
}

std::shared_ptr<AssetSource> make_asset_source(const AssetStore& store) {
    return std::make_shared<StoreAssetSource>(store);
}

}  // namespace dv::render
