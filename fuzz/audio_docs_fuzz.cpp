// The audio engine's decoders of delivered content: the WAV reader, the loop, granular and turbo
// bank documents, the ambience manifest and the radio playlist. The first byte picks the reader.
#include "dv-audio/ambient.hpp"
#include "dv-audio/bank.hpp"
#include "dv-audio/delta/playlist.hpp"
#include "dv-audio/loops.hpp"
#include "dv-audio/radio.hpp"
#include "dv-audio/turbo.hpp"
#include "testkit/wav.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

const std::vector<std::uint8_t>& small_wav() {
    static const std::vector<std::uint8_t> wav = [] {
        std::vector<std::int16_t> s(4000);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 37) % 2000);
        return dv::testkit::wav_pcm16(8000, 1, s);
    }();
    return wav;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dv::audio;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 7) {
    case 0: {
        auto pcm = parse_wav(rest);
        if (pcm && pcm->length() > 0) (void)pcm->sample_at(static_cast<double>(pcm->length() - 1));
        break;
    }
    case 1: (void)LoopBank::load(small_wav(), rest); break;
    case 2: {
        auto bank = GranularBank::load(small_wav(), rest);
        if (bank) {
            dv::core::Pcg32 rng = dv::core::Pcg32::from_seed(1);
            (void)bank->pick_site(1500.0f, 1, rng);
            (void)bank->pick_site_nearest(1500.0f, 0, rng);
            (void)bank->site_near_time(0.2f);
        }
        break;
    }
    case 3: (void)AmbientManifest::parse(rest); break;
    case 4: (void)TurboBank::load(Pcm16::from_f32(8000, std::vector<float>(100, 0.1f)), rest); break;
    case 5: (void)delta::parse_playlist(rest); break;
    default: {
        const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
        (void)parse_radio_script(text, 0.0);
        (void)radio_clip_key(text, "text", text);
        break;
    }
    }
    return 0;
}
