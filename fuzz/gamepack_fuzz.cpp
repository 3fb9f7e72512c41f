// Game packs from the network, read whole; then, after the header, the remaining bytes are read as a sequence of
// fields whose forms the input itself picks; no read may crash or run past the end.
#include "dv-data/gamepack.hpp"
#include "dv-data/gamepack_reader.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)dv::data::read_game_pack({data, size});
    dv::data::GamePackReader r({data, size});
    if (!r.read_header()) return 0;
    for (int i = 0; i < 64; ++i) {
        const auto pick = r.u8();
        if (!pick) break;
        bool ok = true;
        switch (*pick % 8) {
            case 0: ok = r.text().has_value(); break;
            case 1: ok = r.optional_text().has_value(); break;
            case 2: ok = r.optional_json().has_value(); break;
            case 3: ok = r.f32_list().has_value(); break;
            case 4: ok = r.u32_list().has_value(); break;
            case 5: ok = r.count(40).has_value(); break;
            case 6: ok = r.f64().has_value(); break;
            default: ok = r.optional_u32().has_value(); break;
        }
        if (r.position() > size) __builtin_trap();
        if (!ok) break;
    }
    return 0;
}
