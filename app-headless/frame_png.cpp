#include "frame_png.hpp"

#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dv::headless {

Result<void> write_frame_png(const std::string& path, const gpu::FramePixels& frame) {
    if (frame.width == 0 || frame.height == 0 || frame.rgba.size() != std::size_t{frame.width} * frame.height * 4)
        return fail("png: the frame has no pixels of its size");
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
    if (!ctx) return fail("png: out of memory");
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = frame.width;
    ihdr.height = frame.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int err = spng_set_ihdr(ctx.get(), &ihdr);
    // The bytes are sRGB-encoded; saying so lets viewers show them as the engine meant.
    if (err == 0) err = spng_set_srgb(ctx.get(), 0);
    if (err == 0)
        err = spng_encode_image(ctx.get(), frame.rgba.data(), frame.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t len = 0;
    void* buf = err == 0 ? spng_get_png_buffer(ctx.get(), &len, &err) : nullptr;
    if (!buf) return fail(std::string("png: ") + spng_strerror(err));
    std::unique_ptr<void, decltype(&std::free)> owned(buf, &std::free);
    // Written beside and renamed, so a viewer never opens half a file.
    const std::string part = path + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) return fail("png: cannot write " + part);
    const bool wrote = std::fwrite(buf, 1, len, f) == len;
    const bool closed = std::fclose(f) == 0;
    if (!wrote || !closed || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return fail("png: cannot write " + path);
    }
    return {};
}

}  // namespace dv::headless
