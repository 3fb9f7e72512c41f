#include "dv-data/lamp_basket.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::data {
namespace {

constexpr float kCodes[6][3] = {{7, 11, 4}, {147, 1, 7}, {196, 27, 85}, {226, 166, 11}, {231, 231, 231}, {37, 70, 12}};

// A furniture mesh with one basket at the origin (three body vertices at y 1) and `parts` blobs
// of one vertex each on a 0.4 m circle.
ChunkMesh furniture(int parts, bool stray_colour = false) {
    std::vector<float> pos = {0, 1, 0, 0.1f, 1, 0, 0, 1, 0.1f}, col;
    for (int i = 0; i < 3; ++i) col.insert(col.end(), {kCodes[0][0] / 255, kCodes[0][1] / 255, kCodes[0][2] / 255});
    for (int p = 0; p < parts; ++p) {
        const float a = 2.0f * std::numbers::pi_v<float> * float(p) / float(parts);
        pos.insert(pos.end(), {0.4f * std::cos(a), 0.9f, 0.4f * std::sin(a)});
        const auto& c = kCodes[1 + p % 5];
        col.insert(col.end(), {c[0] / 255, c[1] / 255, c[2] / 255});
    }
    if (stray_colour) col.back() = 0.5f;
    std::vector<float> nrm(pos.size(), 0.0f);
    ChunkMesh m;
    m.layer = "furniture";
    m.bounds = std::array<float, 6>{-1, 0, -1, 1, 2, 1};
    MeshGeometry g;
    g.attributes.emplace("position", float_attribute(pos));
    g.attributes.emplace("normal", float_attribute(nrm));
    g.attributes.emplace("color", float_attribute(col));
    m.geometry = std::move(g);
    return m;
}

ChunkMesh lamp(float x) {
    ChunkMesh m;
    m.prop = "lamp";
    m.instances = MeshInstances{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1}, std::nullopt, std::nullopt};
    return m;
}

TEST(LampBasket, ColourCodes) {
    EXPECT_EQ(basket_part_code(0.0275f, 0.0431f, 0.0157f), 0);
    EXPECT_EQ(basket_part_code(37 / 255.0f, 70 / 255.0f, 12 / 255.0f), 5);
    EXPECT_FALSE(basket_part_code(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(basket_part_code(NAN, 0, 0));
}

TEST(LampBasket, HangsFromANearLamp) {
    struct Case {
        int parts;
        float lamp_x;
        bool hung;
    };
    // The basket's centre is at x 0.0333: lamps 0.25 m and 0.45 m away.
    const Case cases[] = {{9, 0.2833f, true}, {8, 0.2833f, false}, {9, 0.4833f, false}};
    for (const Case& c : cases) {
        std::vector<ChunkMesh> meshes;
        meshes.push_back(furniture(c.parts));
        meshes.push_back(lamp(c.lamp_x));
        EXPECT_EQ(build_lamp_basket_mesh(meshes), 1u);
        EXPECT_FLOAT_EQ((*meshes[0].bounds)[4], c.hung ? 2.642f : 2.0f) << c.parts << " " << c.lamp_x;
        // The body is shrunk towards the top centre and recoloured.
        const auto& col = meshes[0].geometry->attributes.at("color");
        EXPECT_FLOAT_EQ(std::get<std::vector<float>>(col.source.array->data)[0], 0.05f);
        const auto& pos = std::get<std::vector<float>>(meshes[0].geometry->attributes.at("position").source.array->data);
        EXPECT_NEAR(pos[3], 0.1f * 0.72f - 0.0333f * 0.72f + 0.0333f, 1e-4f);
    }
}

TEST(LampBasket, LeavesOtherMeshesAlone) {
    std::vector<ChunkMesh> meshes;
    meshes.push_back(furniture(9, true));
    meshes.push_back(lamp(0.25f));
    const auto before = meshes[0].geometry->attributes.at("position").source.array;
    EXPECT_EQ(build_lamp_basket_mesh(meshes), 0u);
    EXPECT_EQ(meshes[0].geometry->attributes.at("position").source.array, before);
    EXPECT_FLOAT_EQ((*meshes[0].bounds)[4], 2.0f);
}

}  // namespace
}  // namespace dv::data
