#pragma once
// The pieces of content streaming that need no session: the national page cell, the decode request
// of one production object, the phone memory limits, and the local tile folder's file names.
#include "dv-core/json_read.hpp"
#include "dv-native/loader_msg.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

namespace dv::native {

// National index pages cover 16 km squares.
inline constexpr double kNationalPageMetres = 16000.0;

// The page cell of a position; NaN gives 0 and the ends saturate.
std::pair<std::int32_t, std::int32_t> national_page_cell(double x, double z);

// One production request object as a decode job: missing or mistyped members take their defaults,
// "prov" counts only as a non-negative integer.
ChunkRequest chunk_request_from_json(const core::Json& request);

// Heap bytes below which a phone in national play asks for whole chunks, by quality name.
std::uint64_t phone_heap_limit(std::string_view quality);
// Renderer bytes below which a phone asks for more chunks at all, by quality name.
std::uint64_t phone_renderer_limit(std::string_view quality);

// Phones and the two lower tiers fetch the reduced form of GPU textures.
bool reduced_textures(bool phone, std::string_view quality);

// The file of a content path under the local tile folder. Content names the path, so a path that
// is absolute or climbs out with ".." is refused (none), whatever separator it uses.
std::optional<std::filesystem::path> tile_tree_file(std::string_view folder, std::string_view path);

}  // namespace dv::native
