// Texts from outside (the interface's translations, spoken lines, failure messages, download
// addresses) through the formatter, the subtitle cutter and the sanitisers: never a crash, and
// every cut chunk fits its width.
#include "dv-core/i18n.hpp"
#include "dv-core/playtel.hpp"
#include "dv-core/subtitle.hpp"
#include "dv-core/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint64_t width = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    (void)dv::core::i18n_format(text, {"3", "7.25", "abc"}, {{"name", "x"}, {"n", "-1e3"}});

    dv::core::SubtitleQueue queue;
    dv::core::queue_subtitle_lines(text, width, queue);
    const std::uint64_t n = width < 9 ? 8 : width;
    for (const auto& e : queue.entries) {
        std::size_t chars = 0;
        for (std::size_t i = 0; i < e.text.size(); ++chars) dv::core::utf8_next(e.text, i);
        if (chars > n || e.text.empty()) __builtin_trap();
    }

    if (dv::core::sanitize_panic_message(text).size() > 80) __builtin_trap();
    if (dv::core::asset_path_of_url(text).size() > 96) __builtin_trap();
    (void)dv::core::panic_location(text, 7);
    (void)dv::core::own_frame_symbol(text);
    return 0;
}
