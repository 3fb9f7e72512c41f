#include "dv-core/log.hpp"
#include "dv-render/helpers.hpp"
#include "dv-render/regions.hpp"

#include <gtest/gtest.h>

namespace dv::render {
namespace {

TEST(Helpers, UnpackPairedParams) {
    auto o = unpack_paired_params({5.0f, 1.7f, 1100.245f, 999.99f});
    EXPECT_EQ(o[0], 5.0f);
    EXPECT_EQ(o[1], 1.0f);
    EXPECT_NEAR(o[2], 0.0f, 1e-6);
    EXPECT_NEAR(o[3], 0.25f, 1e-3);
    EXPECT_EQ(o[4], 0.0f);
    EXPECT_EQ(o[5], 0.0f);
    auto hi = unpack_paired_params({0, -0.2f, 1201.98f, 1201.98f});
    EXPECT_EQ(hi[1], 0.0f);
    EXPECT_NEAR(hi[2], 1.01f, 1e-5);
    EXPECT_NEAR(hi[3], 1.0f, 1e-4);  // f32 keeps 1201.98 a hair below the clamp
    EXPECT_NEAR(hi[5], 1.0f, 1e-4);
}

TEST(Helpers, DeviceLostSlotPixelsAndCarMaterials) {
    std::vector<std::string> lines;
    auto old = core::set_log_sink([&](std::string_view l) { lines.emplace_back(l); });
    DeviceLostSlot slot;
    on_device_lost(slot, gpu::DeviceLostReason::Unknown, "driver reset");
    on_device_lost(slot, gpu::DeviceLostReason::Destroyed, "gone");
    core::set_log_sink(old);
    EXPECT_EQ(device_lost_text(slot), "Destroyed: gone");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("device lost: Unknown: driver reset"), std::string::npos);
    EXPECT_EQ(solid_pixel_image(0xFFFF8080u, 0).levels[0], (std::vector<std::uint8_t>{128, 128, 255, 255}));
    std::vector<MaterialDesc> m(4);
    m[0].name = "car_body";
    m[1].name = "Car_glass";
    m[2].name = "carpet";
    m[3].name = "car_";
    EXPECT_EQ(car_material_indices(m), (std::vector<std::uint64_t>{0, 3}));
}

TEST(Regions, NameRules) {
    struct Case {
        const char* name;
        std::uint8_t cls;
    };
    for (const Case& c : {Case{"Quercus robur", 2}, Case{"Tilia x europaea", 10}, Case{"oak", 1}, Case{"EIK", 2},
                          Case{"Linden", 10}, Case{"Populus nigra 'Italica'", 6}, Case{"Populus alba", 7},
                          Case{"es", 14}, Case{"Fraxinus excelsior", 14}, Case{"Acer pseudoplatanus", 9},
                          Case{"", 1}, Case{"unknown", 1}})
        EXPECT_EQ(tree_species_class(c.name), c.cls) << c.name;
    EXPECT_EQ(region_flags("velmar"), kRegionHome);
    EXPECT_EQ(region_flags("velmar-north"), 0u);
    EXPECT_EQ(region_flags("nl-Walcheren-west"), kRegionCoastal);
    EXPECT_EQ(renderer_country("be-antwerpen").code, "BE");
    EXPECT_EQ(renderer_country("utrecht").code, "NL");
    EXPECT_FALSE(renderer_country("fr-paris").known);
    LineCells cells;
    count_lines_per_cell(cells, {{{-0.1, 10.0}, {5.0, 5.0}}, {{100.0, 100.0}}});
    EXPECT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells.begin()->first, (std::pair<std::int64_t, std::int64_t>{-1, 0}));
}

TEST(LiveryTable, BuildsEachSlotOnceAFrameAtItsPlace) {
    const auto& catalog = core::livery_catalog();
    core::Livery red, blue;
    red.color = 0xff0000;
    blue.color = 0x0000ff;
    blue.finish = core::Finish::Matte;
    const core::BodyFrame body;
    std::array<float, 16> transform{};
    transform[0] = transform[5] = transform[10] = transform[15] = 1.0f;
    LiveryTable table;
    table.atlas = 1;
    const auto red_block = core::livery_gpu_block(red, catalog, body, transform, 1);
    const auto blue_block = core::livery_gpu_block(blue, catalog, body, transform, 1);
    ASSERT_NE(red_block, blue_block);
    auto slot_floats = [&](std::size_t slot) {
        std::array<float, 96> out{};
        for (std::size_t v = 0; v < 24; ++v)
            for (std::size_t c = 0; c < 4; ++c) out[v * 4 + c] = table.values[slot * 24 + v][c];
        return out;
    };

    table.ensure_slot(3, red, body, transform);
    EXPECT_EQ(slot_floats(3), red_block);
    EXPECT_EQ(slot_floats(2), (std::array<float, 96>{}));
    EXPECT_EQ(table.slots_in_use, 4u);
    table.ensure_slot(1, blue, body, transform);
    EXPECT_EQ(table.slots_in_use, 4u);
    EXPECT_EQ(slot_floats(1), blue_block);
    table.ensure_slot(3, blue, body, transform);  // built already this frame
    EXPECT_EQ(slot_floats(3), red_block);
    table.ensure_slot(8, blue, body, transform);  // no such slot
    EXPECT_EQ(table.values.size(), 192u);
    EXPECT_EQ(table.slots_in_use, 4u);

    table.begin_frame();
    EXPECT_EQ(table.slots_in_use, 0u);
    EXPECT_EQ(slot_floats(3), red_block);  // kept until built again
    table.ensure_slot(3, blue, body, transform);
    EXPECT_EQ(slot_floats(3), blue_block);
    EXPECT_EQ(table.slots_in_use, 4u);
}

}  // namespace
}  // namespace dv::render
