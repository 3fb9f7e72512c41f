#pragma once
// Test images for the lossless WebP decoder, and their encoding by libwebp's lossless encoder.
// Header-only: a program that includes it links libwebp itself.
#include <webp/encode.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace dv::testkit {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class Pattern { Gradient, Noise, GradientNoise, FewColours, Blocks };

// Deterministic content: the same arguments always give the same pixels.
inline RgbaImage make_image(std::uint32_t width, std::uint32_t height, Pattern pattern, bool alpha,
                            std::uint32_t seed = 1) {
    RgbaImage img{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &img.rgba[(std::size_t{y} * width + x) * 4];
            const std::uint32_t r = next();
            switch (pattern) {
            case Pattern::Gradient:
                p[0] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
                p[1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
                p[2] = static_cast<std::uint8_t>((x + y) * 3);
                p[3] = static_cast<std::uint8_t>(255 - x % 256);
                break;
            case Pattern::Noise:
                for (int c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(r >> (8 * c));
                break;
            case Pattern::GradientNoise:
                p[0] = static_cast<std::uint8_t>(x + (r & 7));
                p[1] = static_cast<std::uint8_t>(y * 2 + ((r >> 3) & 3));
                p[2] = static_cast<std::uint8_t>(x + y + ((r >> 5) & 15));
                p[3] = static_cast<std::uint8_t>(200 + ((r >> 9) & 31));
                break;
            case Pattern::FewColours: {
                static constexpr std::uint32_t kColours[5] = {0xff2040c0u, 0x80ffffffu, 0xff000000u, 0x00000000u,
                                                              0xff10a010u};
                const std::uint32_t c = kColours[((x / 3) + (y / 2) * 7 + ((r & 15) == 0 ? 1 : 0)) % 5];
                for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(c >> (8 * k));
                break;
            }
            case Pattern::Blocks: {
                const std::uint32_t c = ((x / 16) * 977 + (y / 16) * 131) * 2654435761u;
                for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(c >> (8 * k + 3));
                if ((r & 63) == 0) p[0] = static_cast<std::uint8_t>(r >> 8);
                break;
            }
            }
            if (!alpha) p[3] = 255;
        }
    }
    return img;
}

struct LosslessSettings {
    int method = 4;        // 0 to 6
    float quality = 75.f;  // 0 to 100
    bool exact = false;    // keep the colour of transparent pixels
};

// A whole RIFF file holding one VP8L image, made by libwebp's lossless encoder.
inline std::vector<std::uint8_t> encode_lossless(const RgbaImage& img, LosslessSettings s = {}) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw std::runtime_error("webp: config");
    config.lossless = 1;
    config.method = s.method;
    config.quality = s.quality;
    config.exact = s.exact ? 1 : 0;
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) throw std::runtime_error("webp: picture");
    pic.use_argb = 1;
    pic.width = static_cast<int>(img.width);
    pic.height = static_cast<int>(img.height);
    if (!WebPPictureImportRGBA(&pic, img.rgba.data(), static_cast<int>(img.width * 4))) {
        throw std::runtime_error("webp: import");
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &writer;
    const int ok = WebPEncode(&config, &pic);
    WebPPictureFree(&pic);
    std::vector<std::uint8_t> out(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!ok) throw std::runtime_error("webp: encode");
    return out;
}

}  // namespace dv::testkit
