// Typed documents are downloaded: their value trees, read against a list of typed arrays in both
// counting and sharing mode, must never crash, leak or lose an array silently.
#include "dv-data/typed_dvb.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

std::shared_ptr<dv::data::TypedArrayList> arrays() {
    using dv::data::TypedArray;
    auto list = std::make_shared<dv::data::TypedArrayList>();
    list->push_back({std::make_shared<const TypedArray>(TypedArray{std::vector<double>{1, 2, 3, 4}}), 1, false});
    list->push_back({std::make_shared<const TypedArray>(TypedArray{std::vector<std::uint32_t>{0, 1, 2}}), 3, false});
    list->push_back({std::make_shared<const TypedArray>(TypedArray{std::vector<float>{0.5f}}), 1, false});
    list->push_back({std::make_shared<const TypedArray>(TypedArray{std::vector<std::int16_t>{1, 2, 3, 4, 5}}), 5, true});
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = dv::data::parse_json_value(text);
    if (!tree) return 0;
    using namespace dv::data;
    (void)read_dvb_chunk_doc(TypedDocument{*tree, arrays()});
    (void)read_raw_world_doc(TypedDocument{*tree, arrays()});
    (void)read_buildings_doc(TypedDocument{*tree, arrays()});
    const TypedDocument shared{*tree, arrays()};
    (void)read_map_data_shared(shared);
    (void)read_pack_chunk_shared(shared);
    (void)read_raw_vehicle_shared(shared);
    // A sharing read leaves every array in place.
    for (const auto& a : *shared.arrays)
        if (!a.array) __builtin_trap();
    return 0;
}
