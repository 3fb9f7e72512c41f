#pragma once
// The byte layer of the pack container: a u32 header length L, L bytes of JSON header, padding to
// the data area at D = 4 + L rounded up to 4, then the buffers that the header's buffer
// descriptions (objects with a "$buffer" member) point at, raw or in the meshopt encodings.
#include "dv-core/json_write.hpp"
#include "dv-data/asset_error.hpp"
#include "dv-data/typed.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace dv::data {

// Where the parts of an inflated pack file lie.
struct PackLayout {
    std::string_view header_json;
    std::uint64_t data_offset = 0;  // D
};

// "pack: file too short", "pack: header length exceeds file".
AssetResult<PackLayout> read_pack_layout(std::span<const std::uint8_t> file);

// Parses the header as one JSON value with only white space around it; a failure is Json.
AssetResult<core::Json> parse_pack_header(std::string_view header_json);

// Receives each decoded buffer in walk order: its element type code (0 f32, 1 f64, 2 i8, 3 i16,
// 4 i32, 5 u8, 6 u16, 7 u32) and its little-endian bytes, valid only during the call. The n-th
// call is array n of the document.
using PackArraySink = std::function<void(ElemType elem, std::span<const std::uint8_t> bytes)>;

// Walks `value` (arrays in order, object members in name order), decodes every buffer
// description against `file` and the data area at `data_offset`, hands its array to `sink` and
// replaces the description by {"$": n}. The first failure ends the walk.
AssetResult<void> read_pack_buffers(core::Json& value, std::span<const std::uint8_t> file,
                                    std::uint64_t data_offset, const PackArraySink& sink);

// The whole container up to the typed document: inflates gzip, splits the file, parses the
// header and walks it with read_pack_buffers. Returns the rewritten header.
AssetResult<core::Json> read_pack_parts(std::span<const std::uint8_t> bytes, const PackArraySink& sink);

// The whole container as a typed document: the rewritten header and the decoded arrays.
AssetResult<TypedDocument> read_pack(std::span<const std::uint8_t> bytes);

// A member of a buffer description as an unsigned integer; missing, negative or fractional
// gives "pack: buffer without " + name.
AssetResult<std::uint64_t> pack_member_u64(const core::Json& object, std::string_view name);

}  // namespace dv::data
