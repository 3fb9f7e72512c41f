#include "dv-data/world_doc.hpp"

#include "dv-data/gz.hpp"
#include "testkit/dvb_writer.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes world_file(std::string_view doc_members, std::string_view magic = "DVBW") {
    std::vector<std::uint16_t> idx = {0, 1, 2};
    std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    Bytes bin(6 + 2 + 36);
    std::memcpy(bin.data(), idx.data(), 6);
    std::memcpy(bin.data() + 8, pos.data(), 36);
    const std::string header = std::string(R"({"buffers":[{"o":0,"n":6,"t":"u16"},{"o":8,"n":36,"t":"f32","c":3}],"doc":{"magic":")") + std::string(magic) +
                               R"(","version":9,"region":"nl","chunk_size":256,
        "materials":[{"recipe":"r","textures":{"base":"t1"},"origin":"fleet","params":{"rough":0.5,"tint":[1,0.5,0]}},
                     ["glass",{"ior":1.5}],{"recipe":"plain"}],
        "textures":{"t1":{"id":"t1","file":"a.png","semantic":"x"},"minimap/1_2":{"file":"m/minimap/a.png"},
                    "minimap/3_4":{"file":"n/minimap/b.png"}},
        "minimap_tiles":[[1,2],[5,6],[3,4]],)" +
                               std::string(doc_members) + "}}";
    return testkit::dvb_file("DVB1", header, bin);  // DVB1: the version is carried, not checked
}

TEST(WorldDoc, DecodesMeshesAndMinimap) {
    const Bytes f = world_file(R"("shared_geometry":[{"n":3,"attrs":{"position":{"$":1},"w":[1,2,3]},"index":{"$":0},
        "bounds":[0,0,0,1,1,1]}],"global_meshes":[{"n":3,"attrs":{"position":{"$":1}},"mat":0,"order":-2,"layer":"x"}])");
    auto w = decode_world_document(gzip_to_vec(f, 1));
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(w->region, "nl");
    EXPECT_EQ(w->version, 9u);
    EXPECT_EQ(w->water_y, 0.0);
    ASSERT_EQ(w->shared_geometry.size(), 1u);
    const MeshGeometry& g = w->shared_geometry[0].geometry;
    EXPECT_EQ(g.vertex_count, 3u);
    EXPECT_EQ(std::get<std::vector<std::uint16_t>>(*g.index), (std::vector<std::uint16_t>{0, 1, 2}));
    EXPECT_EQ(g.attributes.at("position").size, 3u);
    EXPECT_EQ(g.attributes.at("w").size, 1u);
    EXPECT_TRUE(w->shared_geometry[0].bounds);
    ASSERT_EQ(w->global_meshes.size(), 1u);
    EXPECT_EQ(w->global_meshes[0].order, -2);
    EXPECT_FALSE(w->global_meshes[0].mesh.geometry.index);
    // Materials carry their parameters as objects, in both record forms; the origin is a text.
    ASSERT_EQ(w->materials.size(), 3u);
    EXPECT_EQ(w->materials[0].params, core::Json::parse(R"({"rough":0.5,"tint":[1,0.5,0]})"));
    EXPECT_EQ(w->materials[0].origin, "fleet");
    EXPECT_EQ(w->materials[1].recipe, "glass");
    EXPECT_EQ(w->materials[1].params, core::Json::parse(R"({"ior":1.5})"));
    EXPECT_FALSE(w->materials[1].origin);
    EXPECT_TRUE(w->materials[2].params.is_null());
    EXPECT_EQ(w->textures.size(), 1u);
    EXPECT_FALSE(w->textures.at("t1").semantic);  // the world profile keeps the listed members only
    EXPECT_EQ(w->minimap.dirs, (std::vector<std::string>{"m", "n"}));
    EXPECT_EQ(w->minimap.tile_dir.at({1, 2}), 0);
    EXPECT_EQ(w->minimap.tile_dir.at({3, 4}), 1);
    EXPECT_EQ(w->minimap.tile_dir.at({5, 6}), kNoMinimapDir);
}

TEST(WorldDoc, Failures) {
    EXPECT_EQ(decode_world_document(world_file(R"("water_y":1)", "DVB")).error(),
              "dvb: expected an DVBW world document, found DVB");
    EXPECT_EQ(decode_world_document(world_file(R"("shared_geometry":[{"n":3,"attrs":{},"index":{"$":1}}])")).error(),
              "dvb: index buffer is not u16/u32");
    EXPECT_FALSE(decode_world_document(world_file(R"("shared_geometry":[{"n":3,"attrs":{},"bounds":[1,2,3,4,5]}])")));
    EXPECT_EQ(read_vehicle_document(world_file(R"("type":"car")")).error(),
              "dvb: expected an DVVEH vehicle document, found DVBW");
}

TEST(WorldDoc, VehicleDocument) {
    std::vector<std::uint8_t> idx = {0, 1, 2};
    const std::string header = R"({"buffers":[{"o":0,"n":3,"t":"u8"}],"doc":{"magic":"DVVEH","type":"car",
        "nodes":[{"parent":-1,"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"mesh":{"geom":1,"mat":0}}],
        "geoms":[{"n":1,"attrs":{"position":[0,0,0]}},{"n":2,"attrs":{"position":[0,0,0,1,1,1]}}],
        "wheels":[{"spin":1,"radius":0.3}],"tint":7}})";
    auto v = read_vehicle_document(testkit::dvb_file("DVB1", header, idx));
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(v->type, "car");
    ASSERT_EQ(v->geoms.size(), 2u);
    EXPECT_EQ(v->geoms[1].geometry.vertex_count, 2u);
    EXPECT_EQ(v->extra.at("tint"), 7);
    const std::string bad = R"({"buffers":[{"o":0,"n":3,"t":"u8"}],"doc":{"magic":"DVVEH","type":"car",
        "geoms":[{"n":1,"attrs":{},"index":{"$":0}}]}})";
    EXPECT_EQ(read_vehicle_document(testkit::dvb_file("DVB1", bad, idx)).error(), "dvb: index buffer is not u16/u32");
}

TEST(FleetMerge, MaterialsOnceTexturesPrefixed) {
    WorldPack fleet;
    for (int i = 0; i < 5; ++i) fleet.materials.push_back(Material{"r" + std::to_string(i), nullptr, {{"base", "t"}}, std::nullopt});
    fleet.materials[1].textures["detail"] = "u";
    TextureEntry t;
    t.id = "t";
    t.file = "t.png";
    t.phone_file = "p.png";
    fleet.textures["t"] = t;
    TextureEntry u;
    u.id = "u";
    fleet.textures["u"] = u;

    WorldPack region;
    region.materials.resize(2);
    const std::uint32_t needed[] = {4, 1, 4};
    auto r = merge_fleet_materials(region, fleet, needed);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (std::vector<std::uint32_t>{2, 3, 2}));
    EXPECT_EQ(region.materials[2].recipe, "r4");
    EXPECT_EQ(region.materials[3].textures.at("detail"), "fleet/u");
    EXPECT_EQ(region.textures.size(), 2u);
    EXPECT_EQ(region.textures.at("fleet/t").file, "fleet/t.png");
    EXPECT_FALSE(region.textures.at("fleet/t").low_file);
    EXPECT_EQ(region.textures.at("fleet/t").phone_file, "p.png");

    WorldPack all;
    auto every = merge_fleet_materials(all, fleet, {});
    ASSERT_TRUE(every);
    EXPECT_EQ(*every, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    const std::uint32_t seven[] = {7};
    EXPECT_EQ(merge_fleet_materials(all, fleet, seven).error(), "fleet material 7 is absent");
    fleet.materials[0].textures["x"] = "missing";
    WorldPack fresh;
    const std::uint32_t zero[] = {0};
    EXPECT_EQ(merge_fleet_materials(fresh, fleet, zero).error(), "fleet texture missing is absent");
}

}  // namespace
}  // namespace dv::data
