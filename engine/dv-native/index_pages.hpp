#pragma once
// The national pages index: the national "index.json" and "logic.json" cut into pages of 16 by 16
// tiles, kept in a folder of the download cache (or in memory), from which the documents of any
// 3 by 3 page window are built.
#include "dv-core/result.hpp"
#include "dv-native/net/content_net.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>

namespace dv::native {

using PageKey = std::pair<std::int32_t, std::int32_t>;

struct PageFolder {
    std::filesystem::path path;
    std::shared_ptr<PagesToken> token;  // keeps the folder out of clean-ups, eviction and clears
};

struct MemoryPages {
    std::map<PageKey, std::pair<std::string, std::string>> pages;  // chunk rows, logic rows
};

struct NationalPages {
    std::string header;  // the index document without "chunks", compact, keys ascending
    std::variant<PageFolder, MemoryPages> storage;
    std::array<double, 4> bounds{};  // min x, min z, max x, max z in metres
};

// The page of a tile.
inline PageKey page_of(std::int32_t x, std::int32_t z) { return {x >> 4, z >> 4}; }

// "national-pages-" + the 16 hex digits of the documents' cache key.
std::string national_pages_folder_name(std::span<const std::uint8_t> index, std::span<const std::uint8_t> logic);

// From (or into) a page folder of the cache folder; falls back to memory on any disk failure.
Result<NationalPages> load_national_pages(const std::filesystem::path& cache_folder, std::span<const std::uint8_t> index,
                                          std::span<const std::uint8_t> logic);
Result<NationalPages> parse_national_index(std::span<const std::uint8_t> index, std::span<const std::uint8_t> logic);

// The window documents ("index.json", "logic.json") of the 3 by 3 pages around (wx, wz).
Result<std::pair<std::string, std::string>> build_window_pages(const NationalPages& pages, std::int32_t wx,
                                                               std::int32_t wz);

}  // namespace dv::native
