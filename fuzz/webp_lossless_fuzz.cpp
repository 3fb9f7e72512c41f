// Lossless WebP files are downloaded content: the decoder must never crash, and where libwebp
// also accepts a file both must give the same pixels. Halved decodes must equal the box filter
// of the full one.
#include "dv-webp/lib.hpp"
#include "dv-webp/vp8l.hpp"

#include <webp/decode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace dv::webp;

// Keeps every run quick and the memory of both decoders small.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 20;

// Where the decoder deliberately parts from libwebp: predictor modes 14 to 255 predict nothing
// here, while libwebp takes the low four bits and predicts black for 14 and 15.
bool uses_extended_predictor_modes(const Vp8lChunk& chunk) {
    auto header = vp8l_read_header(chunk.payload);
    if (!header) return false;
    auto list = read_transforms(header->reader, header->width, header->height);
    if (!list) return false;
    for (const Vp8lTransform& t : list->pipeline) {
        if (t.type != Vp8lTransform::Predictor) continue;
        for (const Pixel p : t.data)
            if (((p >> 8) & 0xffu) >= 14) return true;
    }
    return false;
}

std::vector<std::uint8_t> halve(const std::vector<std::uint8_t>& in, std::uint32_t w, std::uint32_t h) {
    const std::uint32_t ow = std::max(w / 2, 1u), oh = std::max(h / 2, 1u);
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{ow} * oh * 4);
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x)
            for (int c = 0; c < 4; ++c) {
                const std::uint32_t xs[2] = {std::min(2 * x, w - 1), std::min(2 * x + 1, w - 1)};
                const std::uint32_t ys[2] = {h == 1 ? 0 : 2 * y, h == 1 ? 0 : 2 * y + 1};
                int sum = 2;
                for (auto yy : ys)
                    for (auto xx : xs) sum += in[(std::size_t{yy} * w + xx) * 4 + c];
                out.push_back(static_cast<std::uint8_t>(sum >> 2));
            }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> file(data, size);
    const auto chunk = webp_find_vp8l(file);
    if (!chunk || std::uint64_t{chunk->width} * chunk->height > kMaxPixels) return 0;
    const auto ours = webp_decode_lossless(*chunk, 0);
    if (ours && ours->pixels.size() != std::size_t{ours->width} * ours->height * 4) __builtin_trap();

    int w = 0, h = 0;
    std::uint8_t* ref = WebPDecodeRGBA(data, size, &w, &h);
    if (ref && ours && !uses_extended_predictor_modes(*chunk)) {
        if (std::uint32_t(w) != ours->width || std::uint32_t(h) != ours->height) __builtin_trap();
        // libwebp keeps the coded alpha of an image that declares none; we make it opaque.
        if (!chunk->has_alpha)
            for (std::size_t i = 3; i < std::size_t(w) * h * 4; i += 4) ref[i] = 255;
        if (std::memcmp(ref, ours->pixels.data(), ours->pixels.size()) != 0) __builtin_trap();
    }
    WebPFree(ref);

    if (ours && ours->width > 64 && ours->height > 64) {
        const auto halved = webp_decode_lossless(*chunk, 1);
        if (!halved || halved->pixels != halve(ours->pixels, ours->width, ours->height)) __builtin_trap();
    }
    return 0;
}
