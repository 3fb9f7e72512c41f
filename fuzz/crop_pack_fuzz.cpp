// Crop packs: any bytes give a tile whose fields can be measured, tested and painted safely.
#include "dv-data/crops.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto tile = dv::data::read_crop_pack({data, size});
    if (!tile) return 0;
    auto shared = std::make_shared<const dv::data::CropTile>(std::move(*tile));
    dv::data::CropPack pack{{shared}};
    std::vector<std::uint8_t> cells(16 * 16 * 4);
    std::vector<float> scratch;
    for (const auto& f : shared->fields) {
        (void)shared->field_area(f);
        (void)pack.field_at(f.min_x, f.min_z);
        const dv::data::CropCellGrid grid{16, 16, f.min_x, f.min_z, 1.0f};
        (void)pack.render_cells(grid, cells, scratch);
        std::vector<std::vector<std::pair<float, float>>> rings;
        for (std::uint32_t r = 0; r < f.ring_count; ++r) {
            const auto& ring = shared->rings[f.first_ring + r];
            rings.emplace_back(shared->points.begin() + ring.first_point,
                               shared->points.begin() + ring.first_point + ring.n_points);
        }
        auto mask = dv::data::CropMask::build(rings, std::nullopt, 1, f.row_dir, f.seed, 1);
        (void)mask.share_of(1);
    }
    return 0;
}
