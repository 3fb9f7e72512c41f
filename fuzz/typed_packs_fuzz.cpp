// World packs, chunk packs, vehicle models and map packs are downloaded: from a pack file, or from a
// value tree beside a fixed list of arrays, their typed readers must reject bad input with an
// error value, never crash, and leave a sharing read's arrays in place.
#include "dv-data/pack.hpp"
#include "dv-data/typed_dvb.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace {

using namespace dv::data;

std::shared_ptr<TypedArrayList> fixture_arrays() {
    auto list = std::make_shared<TypedArrayList>();
    list->push_back({std::make_shared<const TypedArray>(TypedArray{std::vector<float>{1, 2, 3, 4}}), 1, false});
    list->push_back({std::make_shared<const TypedArray>(TypedArray{std::vector<std::uint16_t>{0, 1, 2}}), 1, false});
    list->push_back({std::make_shared<const TypedArray>(TypedArray{std::vector<double>{0.5, -1}}), 1, false});
    list->push_back({std::make_shared<const TypedArray>(TypedArray{std::vector<std::int16_t>{-3, 3, 5}}), 1, false});
    return list;
}

void read_all(const TypedDocument& doc) {
    (void)read_pack_chunk_shared(doc);
    (void)read_raw_vehicle_shared(doc);
    (void)read_map_data_shared(doc);
    (void)read_raw_world_doc(TypedDocument{doc.doc, std::make_shared<TypedArrayList>(*doc.arrays)});
    (void)read_map_data_doc(TypedDocument{doc.doc, std::make_shared<TypedArrayList>(*doc.arrays)});
    (void)read_typed_counting<RawVehicle>(TypedDocument{doc.doc, std::make_shared<TypedArrayList>(*doc.arrays)});
    for (const auto& a : *doc.arrays)
        if (!a.array) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto pack = read_pack(bytes)) {
        read_all(*pack);
        (void)load_map_data(bytes);
        return 0;
    }
    auto tree = parse_json_value(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!tree) return 0;
    read_all(TypedDocument{*tree, fixture_arrays()});
    if (tree->is_object())
        for (const auto& [key, value] : tree->items()) (void)read_lenient_size(value);
    return 0;
}
