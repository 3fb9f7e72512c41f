// Plain JSON content documents are downloaded: reading them into records must never crash, leak
// or allocate by a count the text does not hold.
#include "dv-data/manifest.hpp"
#include "dv-data/smash.hpp"
#include "dv-data/typed_dvb.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)dv::data::read_map_data_text(text);
    (void)dv::data::read_json_text<dv::data::PackChunk>(text);
    (void)dv::data::read_json_text<dv::data::dvb::Split>(text);
    (void)dv::data::read_json_text<dv::data::smash::Doc>(text);
    (void)dv::data::read_json_text<dv::data::BakedIndex>(text);
    (void)dv::data::read_json_text<dv::data::Region>(text);
    if (auto tree = dv::data::parse_json_value(text)) {
        // What the tree holds must read back the same.
        auto again = dv::data::parse_json_value(dv::core::json_text(*tree));
        if (!again) __builtin_trap();
    }
    return 0;
}
