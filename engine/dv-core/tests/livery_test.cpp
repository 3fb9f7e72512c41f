#include "dv-core/livery.hpp"

#include "dv-core/embed.hpp"
#include "dv-core/i18n.hpp"
#include "dv-core/json_read.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace dv::core {
namespace {

Livery read(const char* text) { return Livery::from_json(*parse_json(text), livery_catalog()); }

TEST(LiveryCatalog, EmbeddedCatalogueHasItsTables) {
    const LiveryCatalog& c = livery_catalog();
    EXPECT_EQ(c.decal_limit, 8u);
    EXPECT_EQ(c.finishes.size(), 5u);
    EXPECT_EQ(c.wraps.size(), 12u);
    EXPECT_EQ(c.slots.size(), 14u);
    EXPECT_EQ(c.stickers.size(), 44u);
    EXPECT_EQ(c.sticker_sets.size(), 5u);
    EXPECT_EQ(c.palette.size(), 58u);
    EXPECT_EQ(c.field.size(), 6u);
    EXPECT_EQ(c.rivals.size(), 15u);
    EXPECT_EQ(c.named.size(), 9u);
    EXPECT_EQ(c.sticker_pack.cell, 256u);
    EXPECT_EQ(c.sticker_pack.rows, 6u);
    EXPECT_EQ(c.sticker_def("stripe-polder")->cell, 43u);
    EXPECT_EQ(c.sticker_def("zigzag-band")->tint, 0xffffffu);
    EXPECT_EQ(c.sticker_def("crest-windmill")->tint, std::nullopt);
    EXPECT_EQ(c.wrap_def("door-panels")->pattern, 11u);
    EXPECT_EQ(c.palette.front().colour, 0xf3f3f0u);

    // Every name is a key of the built-in texts.
    std::size_t names = 0;
    auto check = [&](const std::string& key) {
        ++names;
        EXPECT_TRUE(i18n_lookup(key).has_value()) << key;
    };
    for (const auto& r : c.finishes) check(r.name);
    for (const auto& r : c.wraps) check(r.name);
    for (const auto& r : c.slots) check(r.name);
    for (const auto& r : c.stickers) check(r.name);
    for (const auto& r : c.sticker_sets) check(r.name);
    const Json doc = *parse_json(*embedded_file("liveries.json"));
    for (const auto& p : doc["palette"]) check(p["name"].get<std::string>());
    EXPECT_EQ(names, 138u);

    // Canon liveries as the tables give them.
    const auto d12 = c.rival("delta-12");
    ASSERT_TRUE(d12);
    EXPECT_EQ(json_text(d12->to_json()),
              R"({"color":null,"decals":[{"slot":"roof","sticker":"badge-owl","tint":null},)"
              R"({"slot":"quarter_l","sticker":"halftone-fade","tint":"#efebdc"},)"
              R"({"slot":"quarter_r","sticker":"halftone-fade","tint":"#efebdc"}],"finish":"pearl","rims":"#efebdc",)"
              R"("wrap":{"color":"#cfa7d8","pattern":"fade-up","scale":1.2000000476837158}})");
    EXPECT_EQ(json_text(c.named_livery("merlo")->to_json()),
              R"({"color":"#020c52","decals":[],"finish":"metallic","rims":"#414449",)"
              R"("wrap":{"color":"#e0e2de","pattern":"door-panels","scale":1.0}})");
    EXPECT_EQ(c.field_livery(7)->finish, Finish::Metallic);  // 7 mod 6 = field 1
    EXPECT_EQ(c.field_livery(7)->wrap->pattern, "side-band");
    EXPECT_EQ(c.rival("delta-99"), nullptr);
    EXPECT_EQ(LiveryCatalog{}.field_livery(0), nullptr);
}

TEST(Livery, ReadAndWrite) {
    const Livery empty = read("{}");
    EXPECT_TRUE(empty.is_default());
    EXPECT_EQ(json_text(empty.to_json()), R"({"color":null,"decals":[],"finish":"metallic","rims":null,"wrap":null})");
    EXPECT_EQ(read(R"({"finish":"chrome"})").finish, Finish::Metallic);
    EXPECT_EQ(read(R"({"finish":"candy"})").finish, Finish::Candy);
    EXPECT_FALSE(read(R"({"finish":"gloss"})").is_default());

    EXPECT_EQ(read(R"({"color":"#ABCDEF"})").color, 0xabcdefu);
    EXPECT_EQ(json_text(read(R"({"color":"#ABCDEF"})").to_json()["color"]), "\"#abcdef\"");
    EXPECT_EQ(read(R"({"color":"abcdef"})").color, 0xabcdefu);
    EXPECT_EQ(read(R"({"color":"#abc"})").color, std::nullopt);
    EXPECT_EQ(read(R"({"color":"#abcdefg"})").color, std::nullopt);
    EXPECT_EQ(read(R"({"color":"#abcdeg"})").color, std::nullopt);
    EXPECT_EQ(read(R"({"rims":12})").rims, std::nullopt);
}

TEST(Livery, Wraps) {
    EXPECT_FALSE(read(R"({"wrap":{"pattern":"none"}})").wrap);
    EXPECT_FALSE(read(R"({"wrap":{"pattern":"tiger"}})").wrap);
    EXPECT_FALSE(read(R"({"wrap":"racing-stripes"})").wrap);
    EXPECT_EQ(read(R"({"wrap":{"pattern":"chevrons","scale":5}})").wrap->scale, 2.0f);
    EXPECT_EQ(read(R"({"wrap":{"pattern":"chevrons","scale":0.1}})").wrap->scale, 0.5f);
    const auto w = read(R"({"wrap":{"pattern":"chevrons","color":"bad"}})").wrap;
    EXPECT_EQ(w->color, 0xefebdcu);
    EXPECT_EQ(w->scale, 1.0f);
}

TEST(Livery, Decals) {
    Livery l = read(R"({"decals":[{"slot":"door_l","sticker":"stripe-twin"},{"slot":"door_r","sticker":"roundel-07"},
        {"slot":"door_l","sticker":"badge-owl","tint":"#102030"},{"slot":"wheel","sticker":"badge-owl"},
        {"slot":"roof","sticker":"no-such-sticker"},{"slot":"roof","sticker":"banner-rezevav"},7]})");
    ASSERT_EQ(l.decals.size(), 3u);
    EXPECT_EQ(l.decals[0].slot, "door_r");
    EXPECT_EQ(l.decals[1].sticker, "badge-owl");
    EXPECT_EQ(l.decals[1].tint, 0x102030u);
    EXPECT_EQ(l.decals[2].sticker, "banner-venta");

    Json many = Json::array();
    for (const char* slot : {"door_l", "door_r", "quarter_l", "quarter_r", "wing_l", "wing_r", "sill_l", "sill_r", "bonnet", "roof"}) {
        many.push_back({{"slot", slot}, {"sticker", "stripe-twin"}});
    }
    l = Livery::from_json(Json{{"decals", many}}, livery_catalog());
    ASSERT_EQ(l.decals.size(), 8u);
    EXPECT_EQ(l.decals.back().slot, "sill_r");
}

TEST(LiveryCatalog, ParsedWithinTheNestingLimit) {
    // The catalogue is JSON like any other the engine reads: nesting beyond the one limit is
    // refused before anything walks the tree, even inside a member nobody reads.
    const auto with_extra = [](int depth) {
        const auto n = static_cast<std::size_t>(depth);
        return R"({"finishes":[],"wraps":[],"slots":[],"stickerPack":{"stickers":[]},"palette":[],"x":)" +
               std::string(n, '[') + std::string(n, ']') + "}";
    };
    EXPECT_TRUE(load_livery_catalogue(with_extra(kJsonDepthLimit - 1)).has_value());
    const auto deep = load_livery_catalogue(with_extra(kJsonDepthLimit));
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "recursion limit exceeded");
    EXPECT_FALSE(load_livery_catalogue(with_extra(200000)).has_value());
    // A syntax error still carries the parser's own message.
    EXPECT_NE(load_livery_catalogue("{").error().find("parse error"), std::string::npos);
}

TEST(LiveryCatalog, LoadErrors) {
    EXPECT_FALSE(load_livery_catalogue("{").has_value());
    EXPECT_EQ(load_livery_catalogue("{}").error(), "finishes");
    EXPECT_EQ(load_livery_catalogue(R"({"finishes":[]})").error(), "wraps");
    EXPECT_EQ(load_livery_catalogue(R"({"finishes":[],"wraps":[]})").error(), "slots");
    EXPECT_EQ(load_livery_catalogue(R"({"finishes":[],"wraps":[],"slots":[{"id":"hood","face":"inside"}]})").error(),
              "slot hood: face inside");
    EXPECT_EQ(load_livery_catalogue(R"({"finishes":[],"wraps":[],"slots":[]})").error(), "stickerPack.stickers");
    EXPECT_EQ(load_livery_catalogue(R"({"finishes":[],"wraps":[],"slots":[],"stickerPack":{"stickers":[]}})").error(),
              "palette");
    const auto minimal = load_livery_catalogue(
        R"({"limits":{"maxDecals":0},"finishes":[{"id":"gloss","flake":"x"}],"wraps":[],"slots":[],)"
        R"("stickerPack":{"stickers":[{"id":"a"}]},"palette":[{"id":"p","hex":"zz"},{"id":"q","hex":"#010203"}]})");
    ASSERT_TRUE(minimal.has_value());
    EXPECT_EQ(minimal->decal_limit, 1u);
    EXPECT_EQ(minimal->finishes[0].flake, 1.0f);
    EXPECT_EQ(minimal->palette.size(), 1u);
    EXPECT_EQ(minimal->stickers[0].name, "livery.sticker.a");
    EXPECT_EQ(minimal->sticker_pack.rows, 1u);
    const FinishDef fallback = minimal->finish_def(Finish::Candy);
    EXPECT_EQ(fallback.id, "candy");
    EXPECT_EQ(fallback.name, "");
    EXPECT_EQ(fallback.gain, 1.0f);
}

TEST(LiveryBody, FrameAndPlacements) {
    BodyFrame b = livery_body_frame(*parse_json(R"({"L":[1.5]})"));
    EXPECT_EQ(b.rear_z, -2.2f);
    EXPECT_EQ(b.front_z, 2.2f);
    b = livery_body_frame(*parse_json(R"({"L":[1.5,2.0],"W":10})"));
    EXPECT_EQ(b.rear_z, 1.0f);
    EXPECT_EQ(b.front_z, 2.0f);
    EXPECT_EQ(b.half_width, 2.0f);
    EXPECT_EQ(b.roof_height, 1.45f);

    b = livery_body_frame(Json::object());
    const Livery l = read(R"({"decals":[{"slot":"bumper_f","sticker":"badge-owl"},{"slot":"door_l","sticker":"stripe-twin","tint":"#010203"}]})");
    const auto p = decal_placements(l, livery_catalog(), b);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].z, 2.2f);
    EXPECT_EQ(p[0].x, 0.0f);
    EXPECT_EQ(p[0].tint, 0xffffffu);  // colour sticker without a tint
    EXPECT_EQ(p[0].face, SlotFace::Front);
    EXPECT_FLOAT_EQ(p[0].y, 0.24f * 1.45f);
    EXPECT_EQ(p[1].x, 0.9f);
    EXPECT_FLOAT_EQ(p[1].z, -2.2f + 0.5f * 4.4f);
    EXPECT_FLOAT_EQ(p[1].extent, 0.2f * 4.4f * 0.5f);
    EXPECT_EQ(p[1].rotation, 0.0f);
    EXPECT_EQ(p[1].tint, 0x010203u);
}

TEST(LiveryBody, GpuBlock) {
    const LiveryCatalog& c = livery_catalog();
    std::array<float, 16> m{};
    for (std::size_t i = 0; i < 16; ++i) m[i] = static_cast<float>(i);  // column-major
    const BodyFrame body = livery_body_frame(Json::object());
    const auto d12 = c.rival("delta-12");
    auto block = livery_gpu_block(*d12, c, body, m, 0);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(block[1], 4.0f);  // row 0: m[0], m[4], m[8], m[12]
    EXPECT_EQ(block[3], 12.0f);
    EXPECT_EQ(block[4], 1.0f);
    EXPECT_EQ(block[12], 0.7f);  // pearl: flake
    EXPECT_EQ(block[14], 1.2f);
    EXPECT_EQ(block[17], 6.0f);
    EXPECT_EQ(block[18], 1.2f);
    EXPECT_EQ(block[19], 1.45f);
    EXPECT_FLOAT_EQ(block[20], std::pow((0xcf / 255.0f + 0.055f) / 1.055f, 2.4f));
    for (std::size_t i = 23; i < 96; ++i) EXPECT_EQ(block[i], 0.0f) << i;  // no decals without an atlas

    block = livery_gpu_block(*d12, c, body, m, 3);
    EXPECT_EQ(block[24 + 4], static_cast<float>(c.sticker_def("badge-owl")->cell * 8 + 2));
    EXPECT_EQ(block[24 + 5], static_cast<float>(0xffffff));
    EXPECT_EQ(block[24 + 8 + 5], static_cast<float>(0xefebdc));
    EXPECT_EQ(block[24 + 7], 3.0f);

    const auto plain = livery_gpu_block(Livery{}, c, body, m, 1);
    EXPECT_EQ(plain[17], 0.0f);
    EXPECT_EQ(plain[18], 1.0f);
    EXPECT_EQ(plain[12], 1.0f);  // metallic flake
}

}  // namespace
}  // namespace dv::core
