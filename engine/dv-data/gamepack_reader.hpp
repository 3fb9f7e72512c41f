#pragma once
// The byte layer of game packs ("DVGP", versions 2 to 5): a file read front to back with one
// reading position and no offsets. Every list count and text length is checked against the bytes
// left before its elements are read, so no count allocates more than the file can hold.
#include "dv-core/json_write.hpp"
#include "dv-data/asset_error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dv::data {

inline constexpr std::uint32_t kGamePackMinVersion = 2;
inline constexpr std::uint32_t kGamePackMaxVersion = 5;

class GamePackReader {
public:
    explicit GamePackReader(std::span<const std::uint8_t> file) : file_(file) {}

    // Checks the magic and version and leaves the position after them: "game pack: truncated",
    // "game pack: bad magic", "game pack: unsupported version".
    AssetResult<std::uint32_t> read_header();

    AssetResult<std::uint8_t> u8();
    AssetResult<std::uint32_t> u32();
    AssetResult<std::int32_t> i32();
    AssetResult<float> f32();
    AssetResult<double> f64();

    // A u32 count of elements of at least `min_element_bytes` each, checked against the bytes
    // left: "game pack: count beyond the end".
    AssetResult<std::uint32_t> count(std::uint64_t min_element_bytes);

    // u32 length then UTF-8 bytes; invalid sequences become U+FFFD, so content never fails.
    AssetResult<std::string> text();
    // u8 flag; 1: a value follows; any other flag: none.
    AssetResult<std::optional<std::string>> optional_text();
    AssetResult<std::optional<std::uint32_t>> optional_u32();
    // A text holding exactly one JSON value (white space around it allowed); a parse failure is Json.
    AssetResult<core::Json> json_text();
    AssetResult<std::optional<core::Json>> optional_json();

    AssetResult<std::vector<float>> f32_list();
    AssetResult<std::vector<std::uint32_t>> u32_list();

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return file_.size() - pos_; }

private:
    AssetResult<const std::uint8_t*> take(std::size_t n);

    std::span<const std::uint8_t> file_;
    std::size_t pos_ = 0;
};

// Bytes as UTF-8 with every maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace dv::data
