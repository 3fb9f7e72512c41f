#include "dv-data/ditch_mesh.hpp"

#include "testkit/dvb_writer.hpp"

#include <gtest/gtest.h>

namespace dv::data {
namespace {

// One run from (x0, 0) eastwards, 10 m per step, all bank values 500 mm, height 0.
DitchStripRaw strip(double x0, std::uint32_t points, bool fade_in = false, int trim = 0) {
    DitchStripRaw s;
    s.mat_bank = 3;
    s.mat_water = 4;
    s.runs.push_back(DitchRunRaw{points, 1.0, fade_in, false, {std::int64_t(x0 * 1000), 0, 0}});
    std::vector<std::int16_t> d;
    for (std::uint32_t k = 0; k < points; ++k) d.insert(d.end(), {std::int16_t(k ? 10000 : 0), 0, 0, 500, 500});
    d.resize(d.size() - trim);
    s.d = TypedArrayRef{TypedArray::share(TypedArray{std::move(d)}), 5, false};
    return s;
}

std::size_t index_count(const ChunkMesh& m) {
    return std::visit([](const auto& v) { return v.size(); }, *m.geometry->index);
}

std::vector<float> values(const ChunkMesh& m, const char* name) {
    const MeshAttribute& a = m.geometry->attributes.at(name);
    return read_attribute_f32(*a.source.array, a.scale, a.normalized);
}

TEST(DitchMesh, TwoPointRun) {
    auto made = build_ditch_meshes(strip(0, 2));  // neither point grows reeds there
    ASSERT_TRUE(made);
    const ChunkMesh& bank = made->bank;
    EXPECT_EQ(bank.name, "ditches");
    EXPECT_EQ(bank.mat, 3u);
    EXPECT_EQ(bank.geometry->vertex_count, 12u);
    EXPECT_EQ(index_count(bank), 36u);
    const auto pos = values(bank, "position");
    EXPECT_FLOAT_EQ(pos[2], -2.2f);   // outer left, 2.2 m to the side (z = -J)
    EXPECT_FLOAT_EQ(pos[1], 0.56f);
    EXPECT_FLOAT_EQ(pos[4], -0.7f);   // inner profile
    EXPECT_FLOAT_EQ(pos[13], -0.72f); // bed
    EXPECT_EQ(bank.geometry->attributes.count("uv"), 1u);
    ASSERT_TRUE(made->water);
    EXPECT_EQ(made->water->mat, 4u);
    EXPECT_EQ(made->water->geometry->vertex_count, 4u);
    EXPECT_EQ(index_count(*made->water), 12u);
    EXPECT_FLOAT_EQ(values(*made->water, "position")[1], -0.54f);
    EXPECT_EQ(values(*made->water, "normal")[1], 1.0f);
    EXPECT_EQ(made->water->geometry->attributes.count("color"), 0u);
}

TEST(DitchMesh, FadesReedsAndMalformedStrips) {
    auto faded = build_ditch_meshes(strip(0, 2, true));
    ASSERT_TRUE(faded);
    EXPECT_FALSE(faded->water);
    EXPECT_FLOAT_EQ(values(faded->bank, "position")[4], -0.1f);
    EXPECT_FALSE(build_ditch_meshes(strip(0, 2, false, 1)));
    EXPECT_FALSE(build_ditch_meshes(strip(0, 1)));
    // Both points of a run from x 4 grow a tuft of six blades (18 vertices, 36 indices each).
    auto reeds = build_ditch_meshes(strip(4, 2));
    ASSERT_TRUE(reeds);
    EXPECT_EQ(reeds->bank.geometry->vertex_count, 12u + 2 * 18u);
    EXPECT_EQ(index_count(reeds->bank), 36u + 2 * 36u);
}

TEST(DitchMesh, IndexWidthFollowsVertexCount) {
    for (const std::size_t n : {65535u, 70000u}) {
        DitchMeshLists l;
        l.positions.assign(n * 3, 0.0f);
        l.indices = {0, 1, 2};
        const ChunkMesh m = build_ditch_strip_mesh(1, true, false, l, false);
        EXPECT_EQ(std::holds_alternative<std::vector<std::uint16_t>>(*m.geometry->index), n < 65536) << n;
    }
}

TEST(DitchMesh, RingDocumentErrorsAreTexts) {
    const auto doc = [](std::string_view body) {
        return testkit::dvb_file("DVB1", std::string(R"({"buffers":[],"doc":)") + std::string(body) + "}", {});
    };
    auto rings = read_ring_doc(doc(R"({"buildings":[{"p":[0,0,1,0,1,1,0,1]},{"p":[1,2,3,4,5]},{}]})"));
    ASSERT_TRUE(rings) << rings.error();
    ASSERT_EQ(rings->size(), 1u);
    EXPECT_EQ((*rings)[0].size(), 8u);
    const std::uint8_t plain[] = {'{', '}'};
    EXPECT_EQ(read_ring_doc(plain), std::vector<std::vector<float>>{});  // no dvb document: no rings, no error
    auto bad = read_ring_doc(doc("7"));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("invalid type: integer `7`, expected struct Doc")) << bad.error();
    auto cut = doc(R"({"buildings":[]})");
    cut.resize(6);
    auto broken = read_ring_doc(cut);
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().empty());
}

}  // namespace
}  // namespace dv::data
