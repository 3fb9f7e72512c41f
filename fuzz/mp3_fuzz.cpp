// Compressed sounds delivered by the interface or the server: any bytes decode to samples or to
// no result.
#include "dv-native/mp3.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto pcm = dv::native::decode_mp3_pcm({data, size})) {
        if (pcm->rate == 0 || pcm->samples.empty()) std::abort();
    }
    return 0;
}
