#include "dv-data/heights.hpp"

#include "dv-data/gz.hpp"

#include <cmath>
#include <cstring>

namespace dv::data {

namespace {

constexpr std::size_t kHeaderSize = 28;
constexpr std::size_t kThgtData = 26;
constexpr std::uint64_t kMaxThgqPoints = 128000000;

AssetError heights_error(const char* text) { return AssetError::format(text); }

std::uint16_t u16_at(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
float f32_at(const std::uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The tiles of a THGQ grid, tile rows first, each cut short by the grid's edge.
template <class Visit>
bool for_each_tile(std::uint32_t cols, std::uint32_t rows, std::uint32_t tile, Visit&& visit) {
    for (std::uint32_t ty = 0; ty < rows; ty += tile)
        for (std::uint32_t tx = 0; tx < cols; tx += tile)
            if (!visit(tx, ty, std::min(tile, cols - tx), std::min(tile, rows - ty))) return false;
    return true;
}

AssetResult<void> decode_thgq(std::span<const std::uint8_t> file, HeightFile& grid) {
    const std::uint32_t tile = u16_at(file.data() + 22);
    const std::uint64_t n = std::uint64_t(grid.rows) * grid.cols;
    if (tile == 0 || tile > 256 || n > kMaxThgqPoints)
        return asset_fail(heights_error("heights: invalid THGQ tile/grid size"));

    // First walk the tile heads only, so that a file that cannot hold its words fails before the
    // grid is allocated.
    const std::uint8_t* const base = file.data();
    const std::size_t size = file.size();
    std::size_t pos = kHeaderSize;
    const char* error = nullptr;
    for_each_tile(grid.cols, grid.rows, tile, [&](std::uint32_t, std::uint32_t, std::uint32_t w, std::uint32_t h) {
        auto stop = [&](const char* text) {
            error = text;
            return false;
        };
        if (size - pos < 8) return stop("heights: THGQ tile header truncated");
        const float b = f32_at(base + pos);
        const float step = f32_at(base + pos + 4);
        if (!std::isfinite(b) || !std::isfinite(step) || step < 0.0f || step > 0.002f)
            return stop("heights: invalid THGQ quantization");
        pos += 8;
        const std::size_t words = std::size_t(w) * h * 2;
        if (size - pos < words) return stop("heights: THGQ tile truncated");
        pos += words;
        return true;
    });
    if (error) return asset_fail(heights_error(error));
    if (pos != size) return asset_fail(heights_error("heights: THGQ trailing data"));

    grid.heights.assign(n, 0.0f);
    pos = kHeaderSize;
    for_each_tile(grid.cols, grid.rows, tile, [&](std::uint32_t tx, std::uint32_t ty, std::uint32_t w, std::uint32_t h) {
        const double b = f32_at(base + pos);
        const double step = f32_at(base + pos + 4);
        const std::uint8_t* words = base + pos + 8;
        std::uint16_t sum = 0;
        for (std::uint32_t r = 0; r < h; ++r) {
            float* out = grid.heights.data() + std::size_t(ty + r) * grid.cols + tx;
            for (std::uint32_t c = 0; c < w; ++c, words += 2) {
                sum = std::uint16_t(sum + u16_at(words));
                out[c] = float(double(sum) * step + b);
            }
        }
        pos = std::size_t(words - base);
        return true;
    });
    return {};
}

}  // namespace

AssetResult<HeightFile> decode_height_file(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return std::unexpected(std::move(inflated.error()));
    const std::span<const std::uint8_t> file = inflated->bytes();

    if (file.size() < kHeaderSize) return asset_fail(heights_error("heights: file too short"));
    const std::uint8_t* p = file.data();
    if (p[0] != 'T' || p[1] != 'H' || p[2] != 'G') return asset_fail(heights_error("heights: not a height file"));

    HeightFile grid;
    grid.cols = u16_at(p + 6);
    grid.rows = u16_at(p + 8);
    grid.cell = f32_at(p + 10);
    grid.x0 = f32_at(p + 14);
    grid.z0 = f32_at(p + 18);
    const std::uint64_t n = std::uint64_t(grid.rows) * grid.cols;

    switch (p[3]) {
        case 'T': {
            if (file.size() - kThgtData < 2 * n) return asset_fail(heights_error("heights: THGT truncated"));
            grid.heights.resize(n);
            const std::uint8_t* src = p + kThgtData;
            for (std::size_t i = 0; i < n; ++i, src += 2)
                grid.heights[i] = float(std::int16_t(u16_at(src))) / 100.0f;
            break;
        }
        case 'Q':
            if (auto r = decode_thgq(file, grid); !r) return std::unexpected(std::move(r.error()));
            break;
        case 'F':
            if (file.size() - kHeaderSize < 4 * n) return asset_fail(heights_error("heights: THGF truncated"));
            grid.heights.resize(n);
            if (n > 0) std::memcpy(grid.heights.data(), p + kHeaderSize, 4 * n);
            break;
        default:
            return asset_fail(heights_error("heights: not a height file"));
    }
    return grid;
}

}  // namespace dv::data
