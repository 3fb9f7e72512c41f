#include "dv-native/net/cache_maint.hpp"

#include "dv-core/num.hpp"
#include "dv-core/thread.hpp"
#include "dv-native/net/fetch.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace dv::native {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPagesPrefix = "national-pages-";

bool held_pages_folder(const fs::path& dir) {
    const std::string name = dir.filename().string();
    return name.starts_with(kPagesPrefix) && national_pages_in_use().in_use(name);
}

// Iterative walk: calls `visit(entry)` for every non-temporary file or link below `folder`.
template <class Visit>
void walk(const fs::path& folder, Visit&& visit) {
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const auto& entry = *it;
            std::error_code sec;
            const auto st = entry.symlink_status(sec);
            if (sec) continue;
            if (fs::is_directory(st)) {
                if (!held_pages_folder(entry.path())) pending.push_back(entry.path());
                continue;
            }
            if (is_temporary_name(entry.path().filename().string())) continue;
            visit(entry, st);
        }
    }
}

std::uint64_t entry_size(const fs::directory_entry& e, const fs::file_status& st) {
    if (!fs::is_regular_file(st)) return 0;
    std::error_code ec;
    const auto n = e.file_size(ec);
    return ec ? 0 : n;
}

void subtract(SharedCacheState& cell, std::uint64_t bytes, std::uint64_t files) {
    std::lock_guard lock(cell.mutex);
    if (!cell.state.counted) return;
    cell.state.total = sat_sub(cell.state.total, bytes);
    cell.state.files = sat_sub(cell.state.files, files);
}

bool plain_folder_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

}  // namespace

FolderUsage folder_usage(const fs::path& folder) {
    FolderUsage u;
    walk(folder, [&](const fs::directory_entry& e, const fs::file_status& st) {
        u.bytes = sat_add(u.bytes, entry_size(e, st));
        ++u.files;
    });
    return u;
}

std::vector<CacheFileEntry> list_cache_files(const fs::path& folder) {
    std::vector<CacheFileEntry> out;
    walk(folder, [&](const fs::directory_entry& e, const fs::file_status& st) {
        std::error_code ec;
        const auto t = e.last_write_time(ec);
        out.push_back({ec ? 0 : static_cast<std::int64_t>(t.time_since_epoch().count()), entry_size(e, st), e.path()});
    });
    return out;
}

void count_cache(const fs::path& cache_folder, SharedCacheState& cell) {
    std::lock_guard lock(cell.mutex);
    if (cell.state.counted) return;
    const auto u = folder_usage(cache_folder);
    cell.state = {true, u.bytes, u.files};
}

std::uint64_t prune_versions(const fs::path& folder, const std::vector<std::string>& keep, SharedCacheState& cell) {
    std::uint64_t freed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    std::vector<fs::path> doomed;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const auto name = it->path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
        std::error_code sec;
        if (!fs::is_directory(it->symlink_status(sec)) || sec) continue;
        doomed.push_back(it->path());
    }
    for (const auto& dir : doomed) {
        const auto u = folder_usage(dir);
        std::error_code rec;
        fs::remove_all(dir, rec);
        if (rec) continue;
        freed = sat_add(freed, u.bytes);
        subtract(cell, u.bytes, u.files);
    }
    return freed;
}

std::uint64_t evict_lru(const fs::path& cache_folder, std::uint64_t target, SharedCacheState& cell) {
    count_cache(cache_folder, cell);
    std::uint64_t total;
    {
        std::lock_guard lock(cell.mutex);
        total = cell.state.total;
    }
    if (target >= total) return 0;
    auto files = list_cache_files(cache_folder);
    std::stable_sort(files.begin(), files.end(),
                     [](const CacheFileEntry& a, const CacheFileEntry& b) { return a.mtime < b.mtime; });
    std::uint64_t freed = 0;
    for (const auto& f : files) {
        if (target >= total) break;
        std::error_code ec;
        if (!fs::remove(f.path, ec) || ec) continue;
        freed = sat_add(freed, f.size);
        total = sat_sub(total, f.size);
        subtract(cell, f.size, 1);
    }
    return freed;
}

void cache_lru_thread(const fs::path& cache_folder, SharedCacheState& state, std::atomic<bool>& lru_running,
                      std::uint64_t target) {
    evict_lru(cache_folder, target, state);
    lru_running.store(false);
}

void cache_evict_thread(const fs::path& baked, const std::string& region, const std::string& version,
                        SharedCacheState& state, const fs::path& cache_folder) {
    count_cache(cache_folder, state);
    prune_versions(baked / region / "v", {version}, state);
    std::vector<std::string> shared;
    std::error_code ec;
    fs::directory_iterator it(baked, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            std::ifstream in(it->path() / "index.json", std::ios::binary);
            if (!in) continue;
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto doc = nlohmann::json::parse(text, nullptr, false);
            if (doc.is_discarded() || !doc.is_object()) continue;
            for (const char* key : {"shared_hash", "shared_hash_v2"}) {
                const auto m = doc.find(key);
                if (m != doc.end() && m->is_string()) shared.push_back(m->get<std::string>());
            }
        }
    }
    if (!shared.empty()) prune_versions(baked / "shared" / "v", shared, state);
}

std::optional<std::thread> start_cache_eviction(const ContentNet& net, std::string_view base_url,
                                                std::string_view region, std::string_view version) {
    // The key of base + "/data/baked/" is that of the folder itself.
    const auto baked = cache_path_for(net, std::string(base_url) + "/data/baked");
    if (!baked || !plain_folder_name(region)) return std::nullopt;
    auto state = net.cache_state_handle();
    auto t = core::spawn_named("dv-cache-evict", [b = *baked, r = std::string(region), w = std::string(version), state,
                                                  folder = *net.cache_folder()] {
        cache_evict_thread(b, r, w, *state, folder);
    });
    if (!t) return std::nullopt;
    return std::move(*t);
}

void clear_asset_cache(const ContentNet& net) {
    if (!net.cache_folder()) return;
    const auto& folder = *net.cache_folder();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<fs::path> doomed;
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (held_pages_folder(it->path())) continue;
            doomed.push_back(it->path());
        }
    }
    for (const auto& p : doomed) fs::remove_all(p, ec);
    fs::create_directories(folder, ec);
    auto& cell = net.cache_state();
    std::lock_guard lock(cell.mutex);
    cell.state = {true, 0, 0};
}

}  // namespace dv::native
