#include "testkit/heights_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dv::testkit {

namespace {

void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

void put_f32(std::vector<std::uint8_t>& b, float v) {
    std::uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    b.insert(b.end(), raw, raw + 4);
}

}  // namespace

std::vector<std::uint8_t> height_header(const HeightHeader& h) {
    std::vector<std::uint8_t> b = {'T', 'H', 'G', std::uint8_t(h.encoding), 0, 0};
    put_u16(b, h.cols);
    put_u16(b, h.rows);
    put_f32(b, h.cell);
    put_f32(b, h.x0);
    put_f32(b, h.z0);
    put_u16(b, h.tile);
    b.resize(28, 0);
    return b;
}

std::vector<std::uint8_t> write_thgf(HeightHeader h, const std::vector<float>& heights) {
    h.encoding = 'F';
    auto b = height_header(h);
    for (float v : heights) put_f32(b, v);
    return b;
}

std::vector<std::uint8_t> write_thgt(HeightHeader h, const std::vector<std::int16_t>& centimetres) {
    h.encoding = 'T';
    auto b = height_header(h);
    b.resize(26);
    for (std::int16_t v : centimetres) put_u16(b, std::uint16_t(v));
    return b;
}

std::vector<std::uint8_t> write_thgq(HeightHeader h, const std::vector<HeightTile>& tiles) {
    h.encoding = 'Q';
    auto b = height_header(h);
    for (const HeightTile& t : tiles) {
        put_f32(b, t.base);
        put_f32(b, t.step);
        for (std::uint16_t w : t.words) put_u16(b, w);
    }
    return b;
}

std::vector<HeightTile> quantize_thgq(const HeightHeader& h, const std::vector<float>& heights, float step) {
    std::vector<HeightTile> tiles;
    for (unsigned ty = 0; ty < h.rows; ty += h.tile)
        for (unsigned tx = 0; tx < h.cols; tx += h.tile) {
            const unsigned w = std::min<unsigned>(h.tile, h.cols - tx);
            const unsigned hh = std::min<unsigned>(h.tile, h.rows - ty);
            HeightTile t;
            t.step = step;
            t.base = heights[ty * h.cols + tx];
            for (unsigned r = 0; r < hh; ++r)
                for (unsigned c = 0; c < w; ++c) t.base = std::min(t.base, heights[(ty + r) * h.cols + tx + c]);
            std::uint16_t prev = 0;
            for (unsigned r = 0; r < hh; ++r)
                for (unsigned c = 0; c < w; ++c) {
                    const float v = heights[(ty + r) * h.cols + tx + c];
                    const auto q = std::uint16_t(std::lround((double(v) - t.base) / step));
                    t.words.push_back(std::uint16_t(q - prev));
                    prev = q;
                }
            tiles.push_back(std::move(t));
        }
    return tiles;
}

}  // namespace dv::testkit
