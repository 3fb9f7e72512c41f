#include "dv-native/mp3.hpp"

#include "dv-core/num.hpp"

#include <mpg123.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace dv::native {

namespace {

struct Handle {
    mpg123_handle* h = nullptr;
    ~Handle() {
        if (h) {
            mpg123_close(h);
            mpg123_delete(h);
        }
    }
};

}  // namespace

std::optional<DecodedPcm> decode_mp3_pcm(std::span<const std::uint8_t> bytes) {
    static std::once_flag init;
    std::call_once(init, [] { mpg123_init(); });
    if (bytes.empty()) return std::nullopt;
    Handle hd;
    int err = MPG123_OK;
    hd.h = mpg123_new(nullptr, &err);
    if (!hd.h) return std::nullopt;
    mpg123_param(hd.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Every rate and channel count the file may have, always as 32-bit floats.
    mpg123_format_none(hd.h);
    const long* rates = nullptr;
    std::size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    for (std::size_t i = 0; i < nrates; ++i) mpg123_format(hd.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(hd.h) != MPG123_OK) return std::nullopt;
    if (mpg123_feed(hd.h, bytes.data(), bytes.size()) != MPG123_OK) return std::nullopt;

    DecodedPcm out;
    int channels = 0;
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        std::size_t size = 0;
        const int rc = mpg123_decode_frame(hd.h, &frame, &audio, &size);
        if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int enc = 0;
            mpg123_getformat(hd.h, &rate, &channels, &enc);
            out.rate = saturating_cast<std::uint32_t>(rate);
            continue;
        }
        if (rc != MPG123_OK) break;  // the end of the data, or an error past recovery
        if (channels <= 0 || !audio) continue;
        const std::size_t values = size / sizeof(float);
        const std::size_t frames = values / static_cast<std::size_t>(channels);
        const float scale = 1.0f / static_cast<float>(channels);
        const std::size_t c = static_cast<std::size_t>(channels);
        out.samples.reserve(out.samples.size() + frames);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < c; ++k) {
                float v;  // the decoder's buffer makes no alignment promise
                std::memcpy(&v, audio + (i * c + k) * sizeof(float), sizeof v);
                sum += v;
            }
            out.samples.push_back(sum * scale);
        }
    }
    if (out.rate == 0 || out.samples.empty()) return std::nullopt;
    return out;
}

}  // namespace dv::native
