#include "dv-data/tree_layer.hpp"

#include "dv-data/gz.hpp"
#include "dv-data/le_bytes.hpp"
#include "dv-data/logic_tile.hpp"

#include <stdexcept>

namespace dv::data {

namespace {
constexpr const char* kTruncated = "dv-tree: truncated";
}  // namespace

PackedTree TreePack::tree(std::uint32_t i) const {
    if (i >= count) throw std::out_of_range("assertion failed: i < self.n");
    const std::uint8_t* c = bytes.data() + columns;
    const std::size_t n = count;
    const double unit = size / 65536.0;
    PackedTree t;
    t.x = (le16(c + 2 * i) + 0.5) * unit + origin_x;
    t.z = (le16(c + 2 * n + 2 * i) + 0.5) * unit + origin_z;
    t.height = static_cast<float>(c[4 * n + i]) * 0.25f;
    t.crown = static_cast<float>(c[5 * n + i]) * 0.1f;
    t.species = c[6 * n + i];
    t.cls = c[7 * n + i];
    return t;
}

std::optional<TreeCell> TreePack::cell(std::uint32_t col, std::uint32_t row) const {
    if (!raster || col >= raster->width || row >= raster->height) return std::nullopt;
    const std::size_t plane = std::size_t{raster->width} * raster->height;
    const std::size_t at = raster->offset + std::size_t{row} * raster->width + col;
    TreeCell c;
    c.cover = static_cast<float>(bytes[at]) / 255.0f;
    c.height = static_cast<float>(bytes[at + plane]) * 0.25f;
    c.count = bytes[at + 2 * plane];
    c.conifer = static_cast<float>(bytes[at + 3 * plane]) / 255.0f;
    return c;
}

std::string_view TreePack::palette_name(std::size_t i) const {
    const auto [s, e] = palette[i];
    return {reinterpret_cast<const char*>(bytes.data()) + s, e - s};
}

Result<TreePack> read_tree_pack(std::span<const std::uint8_t> input) {
    auto inflated = maybe_gunzip(input);
    if (!inflated) return fail(inflated.error().display());
    TreePack pack;
    pack.bytes = std::move(*inflated).into_vec();
    const auto& b = pack.bytes;
    const std::size_t len = b.size();
    if (len <= 5) return fail(kTruncated);
    if (std::string_view(reinterpret_cast<const char*>(b.data()), 6) != "DVTREE") return fail("dv-tree: bad magic");
    if (len <= 7) return fail(kTruncated);
    if (b[6] != 1) return fail("dv-tree: version " + std::to_string(b[6]) + " is not 1");
    if (len < 24) return fail(kTruncated);
    const bool has_raster = b[7] & 1;
    pack.origin_x = static_cast<std::int32_t>(le32(b.data() + 8));
    pack.origin_z = static_cast<std::int32_t>(le32(b.data() + 12));
    const std::uint16_t size = le16(b.data() + 16);
    const std::size_t palette_count = le16(b.data() + 18) & 0xFF;
    pack.count = le32(b.data() + 20);
    if (pack.count > kTreeMaxCount || size == 0) return fail("dv-tree: bad header");
    pack.size = size;
    std::size_t at = 24;
    pack.palette.reserve(palette_count);
    for (std::size_t i = 0; i < palette_count; ++i) {
        if (at >= len) return fail(kTruncated);
        const std::size_t l = b[at++];
        if (len - at < l || utf8_error(std::span(b).subspan(at, l))) return fail("dv-tree: bad palette");
        pack.palette.emplace_back(at, at + l);
        at += l;
    }
    at += at & 1;
    pack.columns = at;
    const std::uint64_t columns_end = std::uint64_t{at} + 8 * std::uint64_t{pack.count};
    if (columns_end > len) return fail("dv-tree: truncated columns");
    if (has_raster) {
        if (len - columns_end < 6) return fail(kTruncated);
        const std::uint8_t* h = b.data() + columns_end;
        const std::uint8_t cell = h[0];
        const std::uint32_t w = le16(h + 2);
        const std::uint32_t hh = le16(h + 4);
        const std::uint64_t end = columns_end + 6 + 4 * std::uint64_t{w} * hh;
        if (cell == 0 || end > len) return fail("dv-tree: truncated grid");
        pack.raster = TreeRaster{static_cast<std::size_t>(columns_end + 6), w, static_cast<float>(cell), hh};
    }
    return pack;
}

std::string chunk_layer_file(std::string_view base, std::string_view chunk) {
    if (chunk.starts_with("far/")) chunk.remove_prefix(4);
    return std::string(base) + std::string(chunk) + ".bin.gz";
}

}  // namespace dv::data
