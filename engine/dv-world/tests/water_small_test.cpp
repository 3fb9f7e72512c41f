#include "dv-world/height_grid.hpp"
#include "dv-world/water.hpp"
#include "dv-world/water_return.hpp"
#include "testkit/heights_writer.hpp"

#include <gtest/gtest.h>

namespace dv::world {
namespace {

TEST(ThinCellPath, EverySixthCellAfterTheStart) {
    ShoreField f;
    f.spacing = 2.0;
    f.x0 = 100.0;
    f.z0 = -50.0;
    f.columns = 10;
    f.rows = 10;
    EXPECT_EQ(f.cell_pos(23), (std::pair<double, double>{106.0, -46.0}));
    std::vector<std::uint64_t> route(6);
    EXPECT_TRUE(thin_cell_path(route, f).empty());
    route.clear();
    for (std::uint64_t i = 0; i < 13; ++i) route.push_back(i * 10 + 1);  // down column 1
    const auto pts = thin_cell_path(route, f);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0], f.cell_pos(61));
    EXPECT_EQ(pts[1], f.cell_pos(121));  // beyond the last row: placed below it all the same
    EXPECT_EQ(pts[1], (std::pair<double, double>{102.0, -26.0}));
}

TEST(HeightFromFile, DecodesOrPassesTheErrorOn) {
    const auto bytes = testkit::write_thgf({'F', 3, 2, 2.0f, 10.0f, 20.0f, 0}, {0, 1, 2, 3, 4, 5});
    const auto grid = HeightGrid::from_height_file(bytes);
    ASSERT_TRUE(grid) << grid.error().display();
    EXPECT_EQ(grid->cols, 3u);
    EXPECT_TRUE(grid->present);
    EXPECT_DOUBLE_EQ(grid->height_at(11.0, 20.0), 0.5);

    auto cut = bytes;
    cut.resize(cut.size() - 3);
    const auto decoded = data::decode_height_file(cut);
    ASSERT_FALSE(decoded);
    const auto broken = HeightGrid::from_height_file(cut);
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), decoded.error());

    const auto thin = HeightGrid::from_height_file(testkit::write_thgf({'F', 1, 4, 2.0f, 0, 0, 0}, {0, 1, 2, 3}));
    ASSERT_FALSE(thin);
    EXPECT_EQ(thin.error().kind, data::AssetError::Kind::Format);
}

TEST(WaterReturnCache, ReusesAnAnswerBrieflyForTheSameAsker) {
    WaterReturnCache cache;
    int searches = 0;
    const auto search = [&]() -> std::optional<ReturnSpot> {
        ++searches;
        return ReturnSpot{1.0 * searches, 0, 0, 0, 0, 0, 0, searches};
    };
    const ReturnIdentity id{7, 3, 1};
    ASSERT_EQ(cache.spot(10.0, 0, 0, 1.0, id, search)->road, 1);
    EXPECT_EQ(cache.spot(10.1, 0, 0, 1.0, id, search)->road, 1);
    struct Case {
        const char* what;
        double t, x, z, d;
        ReturnIdentity who;
        bool fresh;
    };
    // Each against an answer stored at t = 10 for (0, 0), d = 1.
    const std::vector<Case> cases{
        {"0.2 s later from 0.5 m away", 10.2, 0.5, 0, 1.05, id, false},
        {"an earlier time", 9.9, 0, 0, 1.0, id, true},
        {"0.25 s later", 10.25, 0, 0, 1.0, id, true},
        {"another map record", 10.2, 0, 0, 1.0, {8, 3, 1}, true},
        {"another ground count", 10.2, 0, 0, 1.0, {7, 4, 1}, true},
        {"another game value", 10.2, 0, 0, 1.0, {7, 3, 0}, true},
        {"1 m away", 10.2, 0.6, 0.8, 1.0, id, true},
        {"d changed by 0.1", 10.2, 0, 0, 1.1, id, true},
    };
    for (const auto& c : cases) {
        WaterReturnCache fresh;
        fresh.spot(10.0, 0, 0, 1.0, id, search);
        const int before = searches;
        fresh.spot(c.t, c.x, c.z, c.d, c.who, search);
        EXPECT_EQ(searches - before, c.fresh ? 1 : 0) << c.what;
    }
    // No spot is remembered as well.
    WaterReturnCache none;
    searches = 0;
    const auto nothing = [&]() -> std::optional<ReturnSpot> {
        ++searches;
        return std::nullopt;
    };
    EXPECT_FALSE(none.spot(1.0, 0, 0, 0, id, nothing));
    EXPECT_FALSE(none.spot(1.1, 0, 0, 0, id, nothing));
    EXPECT_EQ(searches, 1);
}

}  // namespace
}  // namespace dv::world
