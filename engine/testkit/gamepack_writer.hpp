#pragma once
// Game packs ("DVGP", versions 2 to 5) for tests: a decoded chunk written field by field, and the
// field writers for hand-made packs.
#include "dv-data/chunk_data.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace dv::testkit {

struct GamePackBytes {
    std::vector<std::uint8_t> bytes;

    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void f32(float v);
    void f64(double v);
    void text(std::string_view s);
    void opt_text(const std::optional<std::string>& s);
    void opt_u32(std::optional<std::uint32_t> v);
    void opt_json(const std::optional<core::Json>& v);
    void f32_list(const std::vector<float>& v);
    void u32_list(const std::vector<std::uint32_t>& v);
};

// Everything a game pack of `version` carries; meshes keep only what the format holds.
std::vector<std::uint8_t> game_pack_file(const data::ChunkData& chunk, std::uint32_t version = 5);

}  // namespace dv::testkit
