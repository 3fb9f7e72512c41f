#pragma once
// The in-memory file system of downloaded content: one table from content path to file bytes, and a
// small book of requests through which readers ask for files that are not there yet. Copying an
// `AssetStore` shares both parts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::render {

using Bytes = std::vector<std::uint8_t>;

// Answers, one flag per candidate path and in their order, whether the renderer still uses it.
using MarkUsedAssets = std::function<std::vector<bool>(std::span<const std::string> candidates)>;

class AssetStore {
public:
    AssetStore();  // empty table, empty request book, textures not on demand

    // Stores the file (replacing an older copy) and clears its in-flight and missing marks.
    void put(std::string_view path, Bytes bytes) const;
    // Records a failed fetch: out of in-flight, into missing. The table is untouched.
    void mark_missing(std::string_view path) const;
    // A private copy of the bytes; a miss may queue the path for fetching.
    std::optional<Bytes> get(std::string_view path) const;
    bool contains(std::string_view path) const;
    // A copy, or empty bytes when absent; never queues a request.
    Bytes read(std::string_view path) const;
    // Removes the entry and returns its bytes; the request book is untouched.
    std::optional<Bytes> take(std::string_view path) const;
    // Stored paths that begin with "logic/", in no particular order.
    std::vector<std::string> logic_paths() const;
    // (path, byte length) of every stored file, in no particular order.
    std::vector<std::pair<std::string, std::size_t>> file_sizes() const;
    bool is_listed(std::string_view path) const;
    // Drops a file the renderer has used up, when its family may be fetched again.
    void release(std::string_view path) const;
    // Moves the queue out; every taken path is in flight until put or marked missing.
    std::vector<std::string> take_wanted() const;
    void set_textures_on_demand(bool on) const;
    std::size_t pending_count() const;
    // Drops every stored file the renderer no longer uses, except vehicles and minimap textures.
    void sweep_unused(const MarkUsedAssets& mark_used_assets) const;

private:
    struct Table;
    struct Requests;
    std::shared_ptr<Table> table_;
    std::shared_ptr<Requests> requests_;
};

// The renderer's view of a store, in the fixed slot order get, release, is_listed, contains,
// is_listed_again.
class AssetSource {
public:
    virtual ~AssetSource() = default;
    virtual std::optional<Bytes> get(std::string_view path) = 0;
    virtual void release(std::string_view path) = 0;
    virtual bool is_listed(std::string_view path) = 0;
    virtual bool contains(std::string_view path) = 0;
    virtual bool is_listed_again(std::string_view path) = 0;
};

// The one implementor: holds a handle of the store, so the store lives as long as the view.
class StoreAssetSource final : public AssetSource {
public:
    explicit StoreAssetSource(AssetStore store) : store_(std::move(store)) {}
    std::optional<Bytes> get(std::string_view path) override { return store_.get(path); }
    void release(std::string_view path) override { store_.release(path); }
    bool is_listed(std::string_view path) override { return store_.is_listed(path); }
    bool contains(std::string_view path) override { return store_.contains(path); }
    bool is_listed_again(std::string_view path) override { return store_.is_listed(path); }

private:
    AssetStore store_;
};

std::shared_ptr<AssetSource> make_asset_source(const AssetStore& store);

}  // namespace dv::render
