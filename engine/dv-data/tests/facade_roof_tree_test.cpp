#include "dv-data/facades.hpp"
#include "dv-data/roofs.hpp"
#include "dv-data/tree_layer.hpp"

#include "dv-data/gz.hpp"
#include "testkit/content_packs.hpp"

#include <gtest/gtest.h>

namespace dv::data {
namespace {

using testkit::Bytes;

Bytes text(std::string_view s) { return {s.begin(), s.end()}; }

TEST(FacadePack, ReadsColumns) {
    const Bytes file = testkit::write_facade_pack(-1, 20, {{10, 65535, 1, {1, 2, 3}, 96}, {0, 0, 9, {4, 5, 6}, 7},
                                                           {5, 5, 200, {0, 0, 0}, 0}, {5, 5, 8, {0, 0, 0}, 0}});
    for (const Bytes& in : {file, gzip_to_vec(file, 1)}) {
        auto r = read_facade_pack(in);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->size(), 4u);
        EXPECT_DOUBLE_EQ((*r)[0].x, -1.0 + 0.1 * 10);
        EXPECT_DOUBLE_EQ((*r)[0].z, 20.0 + 0.1 * 65535);
        EXPECT_EQ((*r)[0].kind, 1);
        EXPECT_EQ((*r)[0].tag, 96);
        EXPECT_EQ((*r)[1].b, 6);
        EXPECT_EQ((*r)[1].kind, 0);
        EXPECT_EQ((*r)[2].kind, 0);
        EXPECT_EQ((*r)[3].kind, 8);
    }
}

TEST(FacadePack, Failures) {
    Bytes three = testkit::write_facade_pack(0, 0, {{}, {}, {}});
    ASSERT_EQ(three.size(), 47u);
    EXPECT_TRUE(read_facade_pack(three));
    three.pop_back();
    Bytes big = testkit::write_facade_pack(0, 0, {});
    big[16] = 1;
    big[18] = 0x40;  // n = 0x400001
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {text("DVFAC"), "dv-facade: truncated"},
        {text("DVFACD"), "dv-facade: truncated"},
        {text("DVFACX"), "dv-facade: bad magic"},
        {text("DVFACD\x02"), "dv-facade: version 2 is newer than 1"},
        {text("DVFACD\x01"), "dv-facade: truncated"},
        {Bytes{'D', 'V', 'F', 'A', 'C', 'D', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "dv-facade: truncated"},
        {three, "dv-facade: truncated"},
        {big, "dv-facade: truncated"},
    };
    for (const auto& [in, want] : cases) {
        auto r = read_facade_pack(in);
        ASSERT_FALSE(r) << want;
        EXPECT_EQ(r.error(), want);
    }
    EXPECT_TRUE(read_facade_pack(testkit::write_facade_pack(0, 0, {}))->empty());
}

TEST(RoofPack, ReadsRoofsAndFlatColours) {
    const Bytes file = testkit::write_roof_pack({9, 8, 7}, 100, -50,
                                                {{65535, 3, 11, {1, 2, 3}, 0}, {0, 0, 4, {4, 5, 6}, 4}, {0, 0, 255, {}, 200}},
                                                {{10, 11, 12}, {20, 21, 22}}, 0);
    auto p = read_roof_pack(gzip_to_vec(file, 1));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->default_colour, (std::array<std::uint8_t, 3>{9, 8, 7}));
    ASSERT_EQ(p->roofs.size(), 3u);
    EXPECT_DOUBLE_EQ(p->roofs[0].x, 65535 * 0.1 + 100);
    EXPECT_EQ(p->roofs[0].pattern, 0);
    EXPECT_FALSE(p->roofs[0].flat);
    EXPECT_EQ(p->roofs[1].pattern, 4);
    EXPECT_EQ(p->roofs[1].flat->pattern, 4);
    EXPECT_EQ(p->roofs[1].flat->colour[0], 10);
    EXPECT_EQ(p->roofs[2].flat->pattern, 0);
    EXPECT_EQ(p->roofs[2].flat->colour[0], 20);

    auto short_flat = read_roof_pack(testkit::write_roof_pack({}, 0, 0, {{0, 0, 0, {}, 4}, {0, 0, 0, {}, 1}}, {{1, 1, 1}}));
    ASSERT_FALSE(short_flat);
    EXPECT_EQ(short_flat.error(), "dv-roof: flat colours short");
    EXPECT_TRUE(read_roof_pack(testkit::write_roof_pack({}, 0, 0, {}, {}))->roofs.empty());
    Bytes v2 = testkit::write_roof_pack({}, 0, 0, {}, {}, 2);
    EXPECT_EQ(read_roof_pack(v2).error(), "dv-roof: version 2 is newer than 1");
    EXPECT_EQ(read_roof_pack(text("DVROOF")).error(), "dv-roof: truncated");
    EXPECT_EQ(read_roof_pack(text("DVROOX")).error(), "dv-roof: bad magic");
    Bytes cut = testkit::write_roof_pack({}, 0, 0, {{}}, {});
    cut.pop_back();
    EXPECT_EQ(read_roof_pack(cut).error(), "dv-roof: truncated");
}

TEST(TreePack, ReadsTreesAndRaster) {
    testkit::TreeRasterIn raster{5, 2, 1, {255, 0, 40, 1, 0, 200, 51, 0}};
    const Bytes file = testkit::write_tree_pack(-100, 200, 1000, {"Quercus", ""},
                                                {{0, 65535, 8, 35, 1, 0x04}, {32768, 0, 0, 0, 0, 0}}, &raster);
    for (const Bytes& in : {file, gzip_to_vec(file, 1)}) {
        auto p = read_tree_pack(in);
        ASSERT_TRUE(p) << p.error();
        EXPECT_EQ(p->count, 2u);
        EXPECT_EQ(p->palette_name(0), "Quercus");
        EXPECT_EQ(p->palette_name(1), "");
        EXPECT_EQ(p->columns % 2, 0u);
        const PackedTree t = p->tree(0);
        EXPECT_DOUBLE_EQ(t.x, 0.5 * (1000.0 / 65536.0) - 100);
        EXPECT_DOUBLE_EQ(t.z, 65535.5 * (1000.0 / 65536.0) + 200);
        EXPECT_EQ(t.height, 2.0f);
        EXPECT_EQ(t.crown, 35 * 0.1f);
        EXPECT_EQ(t.cls, 0x04);
        EXPECT_THROW(p->tree(2), std::out_of_range);
        auto c = p->cell(1, 0);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->cover, 0.0f);
        EXPECT_EQ(c->height, 0.25f);
        EXPECT_EQ(c->count, 200);
        EXPECT_EQ(p->cell(0, 0)->conifer, 51.0f / 255.0f);
        EXPECT_FALSE(p->cell(2, 0));
    }
}

TEST(TreePack, Failures) {
    const Bytes empty = testkit::write_tree_pack(0, 0, 10, {}, {});
    ASSERT_EQ(empty.size(), 24u);
    EXPECT_TRUE(read_tree_pack(empty));
    EXPECT_FALSE(read_tree_pack(empty)->cell(0, 0));
    Bytes two = testkit::write_tree_pack(0, 0, 10, {"a", "b"}, {});
    two[19] = 1;  // palette_count 0x0102: only the low byte counts
    EXPECT_EQ(read_tree_pack(two)->palette.size(), 2u);

    auto err = [](const Bytes& b) { return read_tree_pack(b).error(); };
    EXPECT_EQ(err(text("DVTRE")), "dv-tree: truncated");
    EXPECT_EQ(err(text("DVTREX")), "dv-tree: bad magic");
    EXPECT_EQ(err(text("DVTREE\x01")), "dv-tree: truncated");
    EXPECT_EQ(err(Bytes{'D', 'V', 'T', 'R', 'E', 'E', 2, 0}), "dv-tree: version 2 is not 1");
    Bytes zero = empty;
    zero[16] = 0;
    EXPECT_EQ(err(zero), "dv-tree: bad header");
    Bytes many = empty;
    many[20] = 1;
    many[22] = 0x40;
    EXPECT_EQ(err(many), "dv-tree: bad header");
    many[20] = 0;  // exactly 0x400000 passes the header check
    EXPECT_EQ(err(many), "dv-tree: truncated columns");
    Bytes pal = testkit::write_tree_pack(0, 0, 10, {"\xff"}, {});
    EXPECT_EQ(err(pal), "dv-tree: bad palette");
    testkit::TreeRasterIn raster{0, 1, 1, {0, 0, 0, 0}};
    EXPECT_EQ(err(testkit::write_tree_pack(0, 0, 10, {}, {}, &raster)), "dv-tree: truncated grid");
    raster.cell = 1;
    raster.planes.pop_back();
    EXPECT_EQ(err(testkit::write_tree_pack(0, 0, 10, {}, {}, &raster)), "dv-tree: truncated grid");
    EXPECT_EQ(chunk_layer_file("treesnat/", "far/12_3"), "treesnat/12_3.bin.gz");
    EXPECT_EQ(chunk_layer_file("roofs/", "x/far/1"), "roofs/x/far/1.bin.gz");
}

}  // namespace
}  // namespace dv::data
