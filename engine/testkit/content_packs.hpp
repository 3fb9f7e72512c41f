#pragma once
// Writers of the content packs for tests (facades, roofs, tree layers, crops, POIs, bike paths):
// the engine only reads them. Each takes the records as plain values and lays them out exactly as
// the pack stores them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dv::testkit {

using Bytes = std::vector<std::uint8_t>;

void put_u16(Bytes& out, std::uint16_t v);
void put_u32(Bytes& out, std::uint32_t v);
void put_text(Bytes& out, std::string_view s);

struct FacadeIn {
    std::uint16_t x = 0, z = 0;
    std::uint8_t kind = 0;
    std::array<std::uint8_t, 3> rgb{};
    std::uint8_t tag = 0;
};
Bytes write_facade_pack(std::int32_t ox, std::int32_t oz, const std::vector<FacadeIn>& records, std::uint8_t version = 1);

struct RoofIn {
    std::uint16_t x = 0, z = 0;
    std::uint8_t pattern = 0;
    std::array<std::uint8_t, 3> rgb{};
    std::uint8_t flat = 0;
};
Bytes write_roof_pack(std::array<std::uint8_t, 3> def, std::int32_t ox, std::int32_t oz, const std::vector<RoofIn>& roofs,
                      const std::vector<std::array<std::uint8_t, 3>>& flat_colours, std::uint8_t version = 1);

struct TreeIn {
    std::uint16_t x = 0, z = 0;
    std::uint8_t height = 0, crown = 0, species = 0, cls = 0;
};
struct TreeRasterIn {
    std::uint8_t cell = 10;
    std::uint16_t width = 0, height = 0;
    std::vector<std::uint8_t> planes;  // four planes of width × height
};
Bytes write_tree_pack(std::int32_t ox, std::int32_t oz, std::uint16_t size, const std::vector<std::string>& palette,
                      const std::vector<TreeIn>& trees, const TreeRasterIn* raster = nullptr);

struct CropFieldIn {
    std::uint8_t kind = 0, row_dir = 0, seed = 0;
    std::vector<std::vector<std::array<std::int16_t, 2>>> rings;  // stored deltas
};
Bytes write_crop_pack(std::string_view header, const std::vector<CropFieldIn>& fields, std::uint8_t version = 1);

struct PoiIn {
    std::uint8_t cls = 0;
    std::uint16_t x = 0, z = 0;
    std::uint8_t heading = 0, hsteps = 0, wsteps = 0, variant = 0, flags = 0;
};
// The header text is written as given; the body holds the items' ten columns.
Bytes write_poi_pack(std::string_view header, const std::vector<PoiIn>& items, std::uint8_t version = 1);

void put_varint(Bytes& out, std::uint32_t v);
void put_zigzag(Bytes& out, std::int32_t v);

struct BikeRingIn {
    std::vector<std::array<std::int32_t, 2>> points;  // absolute, 0.1 m units
    std::vector<bool> markers;                        // one per edge
};
struct BikeAreaIn {
    std::uint8_t kind = 0, surface = 0, flags = 0, heading = 0;
    std::vector<BikeRingIn> rings;
};
struct BikePointIn {
    std::uint8_t kind = 0;
    std::int32_t x = 0, z = 0;
    std::uint8_t angle = 0;
};
Bytes bike_body(const std::vector<BikeAreaIn>& areas, const std::vector<BikePointIn>& points);
Bytes write_bike_pack(std::string_view header, const Bytes& body, std::uint8_t version = 1);

}  // namespace dv::testkit
