// The game definition documents that arrive from the content server: every reader must turn any
// text into a record or an error value, never crash, and never allocate by a count the text does
// not hold. The first byte picks the reader so that one corpus serves them all.
#include "dv-game/defs/cover.hpp"
#include "dv-game/defs/dispatch.hpp"
#include "dv-game/defs/jobs.hpp"
#include "dv-game/defs/klus.hpp"
#include "dv-game/defs/local_life.hpp"
#include "dv-game/defs/meets.hpp"
#include "dv-game/defs/parts.hpp"
#include "dv-game/defs/rivals.hpp"
#include "dv-game/defs/road_rage.hpp"
#include "dv-game/defs/speed_cameras.hpp"

#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dv::game;
    static const auto quiet = dv::core::set_log_sink([](std::string_view) {});
    (void)quiet;
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (pick % 14) {
        case 0: (void)speed_cameras::read_speed_cameras(text); break;
        case 1: (void)parse_job_documents(text, std::nullopt); break;
        case 2: (void)parse_job_documents(std::nullopt, text); break;
        case 3: (void)parts::parse_parts_catalogue(text); break;
        case 4: (void)rivals::parse_rival_file(text); break;
        case 5:
            if (auto r = dispatch::read_radio_script(text)) (void)dispatch::radio_part_kinds(*r);
            break;
        case 6: (void)dispatch::read_voice_gate(text); break;
        case 7: (void)bank::RoadRageBank::load(text); break;
        case 8:
            if (auto c = cover::read_cover_set(text)) (void)cover::known_covers(*c);
            break;
        case 9: (void)local_life::read_local_life_file(text); break;
        case 10: (void)local_life::read_window_file(text); break;
        case 11:
            if (auto d = local_life::read_supersede_doc(text); d && d->supersede)
                (void)local_life::supersede_rule(*d->supersede);
            break;
        case 12: (void)read_meet_overrides(text); break;
        case 13:
            // Odd-job definitions also arrive as value trees (generated jobs, hub activities).
            (void)klus::parse_region_file(text);
            if (auto v = dv::core::parse_json(text)) (void)klus::klus_def_from_value(*v);
            break;
    }
    return 0;
}
