#include "dv-core/thread.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-render/renderer.hpp"
#include "dv-render/textures.hpp"
#include "testkit/render_content.hpp"
#include "testkit/texture_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace dv::render {
namespace {

data::TextureEntry entry(const char* file, const char* low = nullptr, const char* phone = nullptr) {
    data::TextureEntry e;
    e.file = file;
    if (low) e.low_file = low;
    if (phone) e.phone_file = phone;
    return e;
}

TEST(StartupTexturePaths, SlotsThenDetailPicturesEachPathOnce) {
    std::map<std::string, data::TextureEntry> table;
    table["facade"] = entry("facade.webp", "facade-low.webp", "facade-phone.webp");
    table["facade-n"] = entry("facade-n.webp");
    table["grass"] = entry("grass.webp", "grass-low.webp");
    table["style"] = entry("style.raw", "style-low.raw");  // raw tables have no variants
    table["landscape/soil"] = entry("soil.webp");
    table["landscape/crop"] = entry("facade.webp");  // the slot's own file: once where the slot uses it
    table["fileless"] = data::TextureEntry{};
    const std::vector<WorldAtlas> atlases = {
        {"ground", {{"grass", "grass"}, {"nature_albedo", "fileless"}}},
        {"wall_atlas", {{"albedo", "facade"}, {"surface", "facade-n"}, {"style_lut", "style"}}},
        {"wall_atlas", {{"albedo", "grass"}}},  // only the first atlas of a name counts
        {"roof_atlas", {{"roofTex", "grass"}}},  // no layer of the slot's name
    };
    struct Case {
        std::uint8_t quality;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {0, {"textures/facade-phone.webp", "textures/facade-n.webp", "textures/style.raw", "textures/grass-low.webp",
             "textures/facade.webp", "textures/soil.webp"}},
        {1, {"textures/facade-low.webp", "textures/facade-n.webp", "textures/style.raw", "textures/grass-low.webp",
             "textures/facade.webp", "textures/soil.webp"}},
        {3, {"textures/facade.webp", "textures/facade-n.webp", "textures/style.raw", "textures/grass.webp",
             "textures/soil.webp"}},
    };
    for (const auto& c : cases) EXPECT_EQ(startup_texture_paths(table, atlases, c.quality), c.paths) << int(c.quality);
    EXPECT_EQ(startup_texture_paths(table, {}, 2), (std::vector<std::string>{"textures/facade.webp", "textures/soil.webp"}));
    EXPECT_TRUE(startup_texture_paths({}, atlases, 2).empty());
}

TEST(FollowRequest, KeyEntryCopyAndLimits) {
    std::map<std::string, data::TextureEntry> table;
    table["paint/tint"] = entry("tint.webp");
    EXPECT_FALSE(follow_request(table, 1, 1024, true, "paint/mask").has_value());
    EXPECT_FALSE(entry_cloned(table, "paint/mask").has_value());
    auto r = follow_request(table, 1, 1024, true, "paint/tint");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->key, "paint/tint#follow");
    EXPECT_EQ(r->entry.file, "tint.webp");
    EXPECT_EQ(r->level_drop, 1u);
    EXPECT_EQ(r->size_limit, 1024u);
    EXPECT_EQ(r->mosaic_size, 0xFFFFFFFFu);
    EXPECT_TRUE(r->low_detail);
}

TextureLoadRequest job(std::string key) {
    TextureLoadRequest r;
    r.key = std::move(key);
    return r;
}

std::optional<TextureDecodeResult> recv_for(core::Receiver<TextureDecodeResult>& rx) {
    return rx.recv();
}

TEST(TextureDecodeWorker, SurvivesAFaultingDecodeAndEndsWhenJobsClose) {
    auto worker = spawn_texture_decode([](const TextureLoadRequest& r) -> std::optional<ImageData> {
        if (r.key == "bad") throw std::runtime_error("corrupt file");
        if (r.key == "missing") return std::nullopt;
        ImageData img;
        img.width = img.height = 1;
        img.levels = {{1, 2, 3, static_cast<std::uint8_t>(core::thread_name() == "dv-texture-decode" ? 1 : 0)}};
        return img;
    });
    ASSERT_TRUE(worker.has_value()) << worker.error();
    for (const char* k : {"bad", "good", "missing"}) ASSERT_TRUE(worker->jobs.send(job(k)));
    auto a = recv_for(worker->results);
    auto b = recv_for(worker->results);
    auto c = recv_for(worker->results);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->key, "bad");
    EXPECT_FALSE(a->image.has_value());
    EXPECT_EQ(b->key, "good");
    ASSERT_TRUE(b->image.has_value());
    EXPECT_EQ(b->image->levels[0][3], 1);  // decoded on the named worker thread
    EXPECT_EQ(c->key, "missing");
    EXPECT_FALSE(c->image.has_value());
    // Closing the job channel ends the thread.
    { auto closing = std::move(worker->jobs); }
    worker->thread.join();
    EXPECT_FALSE(worker->results.recv().has_value());
}

TEST(TextureDecodeWorker, EndsWhenTheFrameThreadHasGone) {
    auto worker = spawn_texture_decode([](const TextureLoadRequest&) { return std::optional<ImageData>(ImageData{}); });
    ASSERT_TRUE(worker.has_value());
    { auto gone = std::move(worker->results); }
    worker->jobs.send(job("a"));
    worker->thread.join();  // a failed send ends the loop although the job channel is open
    EXPECT_FALSE(worker->jobs.send(job("b")));
}

TEST(TextureDecodeWorker, DecodesFromTheAssetSource) {
    AssetStore store;
    store.put("textures/tint.png", testkit::encode_png(4, 4, 6, 8, std::vector<std::uint8_t>(64, 77)));
    auto source = std::make_shared<StoreAssetSource>(store);
    auto worker = spawn_texture_decode(source);
    ASSERT_TRUE(worker.has_value());
    std::map<std::string, data::TextureEntry> table;
    table["tint"] = entry("tint.png");
    table["gone"] = entry("gone.png");
    worker->jobs.send(*follow_request(table, 0, 2048, false, "tint"));
    worker->jobs.send(*follow_request(table, 0, 2048, false, "gone"));
    auto tint = worker->results.recv();
    auto gone = worker->results.recv();
    ASSERT_TRUE(tint && gone);
    EXPECT_EQ(tint->key, "tint#follow");
    ASSERT_TRUE(tint->image.has_value());
    EXPECT_EQ(tint->image->width, 4u);
    EXPECT_EQ(tint->image->levels.size(), 3u);  // with its mips
    EXPECT_EQ(tint->image->levels[0][0], 77);
    EXPECT_FALSE(gone->image.has_value());
    { auto closing = std::move(worker->jobs); }
    worker->thread.join();
}

}  // namespace
}  // namespace dv::render

namespace dv::render {
namespace {

std::unique_ptr<Renderer> make_renderer(RenderSettings& s, testkit::RenderContentOptions o = {}) {
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    AssetStore store;
    for (const auto& [path, bytes] : testkit::render_content(o)) store.put(path, bytes);
    auto r = Renderer::create(dev, dev.queue(), {}, 64, 64, std::make_shared<StoreAssetSource>(store), s);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? std::move(*r) : nullptr;
}

ImageData image(std::uint32_t w, std::uint32_t h, std::uint8_t value, std::uint8_t layout = 0) {
    ImageData img;
    img.width = w;
    img.height = h;
    img.layout = layout;
    img.levels = {std::vector<std::uint8_t>(std::size_t{w} * h * (layout == 2 ? 1 : 4), value)};
    return img;
}

TEST(InstallTexture, MosaicTilesReachTheWaterMosaicOnly) {
    RenderSettings regional;
    auto r = make_renderer(regional);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->water_mosaic.has_value());
    r->install_texture("tile_1_2#mosaic", image(2, 2, 9));  // before the mosaic exists: dropped
    EXPECT_TRUE(r->texture_cache.empty());

    RenderSettings national;
    national.national = true;
    auto n = make_renderer(national);
    ASSERT_TRUE(n && n->water_mosaic);
    n->water_mosaic->awaited = "tile_1_2";
    n->install_texture("#mosaictile_1_2", image(2, 2, 9));  // begins with the suffix: not a tile
    EXPECT_FALSE(n->water_mosaic->awaited_texture.has_value());
    n->install_texture("tile_1_2#mosaic", image(2, 2, 9, 2));  // a one-channel mask arrives as RGBA8
    ASSERT_TRUE(n->water_mosaic->awaited_texture.has_value());
    EXPECT_EQ(*n->water_mosaic->awaited_texture, (std::vector<std::uint8_t>{9, 0, 0, 255, 9, 0, 0, 255, 9, 0, 0, 255,
                                                                           9, 0, 0, 255}));
}

TEST(InstallTexture, FollowImagesFillTheSelectedPairsSlots) {
    RenderSettings s;
    auto r = make_renderer(s);
    ASSERT_TRUE(r);
    r->install_texture("mask#follow", image(4, 4, 1));  // no follow textures: dropped
    r->follow = FollowTextures{};
    r->install_texture("mask#follow", image(4, 4, 1));  // no pair selected yet: nothing taken
    EXPECT_FALSE(r->follow->slot_images[0] || r->follow->failed);

    r->follow->selected = FollowConfig{"mask", "tint"};
    r->install_texture("mask#follow", image(4, 4, 1));
    ASSERT_TRUE(r->follow->slot_images[0].has_value());
    EXPECT_EQ(r->follow->slot_images[0]->levels[0][0], 1);
    r->install_texture("tint#follow", image(8, 8, 2, 2));
    ASSERT_TRUE(r->follow->slot_images[1].has_value());
    EXPECT_EQ(r->follow->slot_images[1]->layout, 0);
    EXPECT_EQ(r->follow->slot_images[1]->levels[0].size(), 8u * 8u * 4u);
    EXPECT_FALSE(r->follow->failed);

    r->install_texture("other#follow", image(4, 4, 3));  // neither name: ignored
    r->install_texture("mask", image(4, 4, 3));          // no suffix: dropped
    EXPECT_EQ(r->follow->slot_images[0]->levels[0][0], 1);
    EXPECT_FALSE(r->follow->failed);
    EXPECT_TRUE(r->texture_cache.empty());

    r->install_texture("mask#follow", image(512, 256, 5));  // not square: counted as missing
    EXPECT_TRUE(r->follow->failed);
    EXPECT_EQ(r->follow->slot_images[0]->width, 4u);
    r->follow->failed = false;
    r->install_texture("tint#follow", std::monostate{});
    EXPECT_TRUE(r->follow->failed);
}

TEST(OutputFormat, RebuildsOnlyOnAChange) {
    RenderSettings s;
    auto r = make_renderer(s);
    ASSERT_TRUE(r);
    r->rebuild_targets();
    ASSERT_TRUE(r->targets_exist);
    const auto tonemap = r->post->tonemap;
    r->set_output_format(r->output.format, r->output.mode);
    EXPECT_EQ(r->post->tonemap, tonemap);
    EXPECT_TRUE(r->targets_exist);

    r->set_display_headroom(4.0f);
    r->set_output_format(gpu::TextureFormat::Rgba16Float, 2);
    EXPECT_NE(r->post->tonemap, tonemap);
    EXPECT_EQ(r->post->mode, 2);
    EXPECT_EQ(r->upscale->format, gpu::TextureFormat::Rgba16Float);
    EXPECT_FALSE(r->targets_exist);
    EXPECT_EQ(r->display_headroom, 4.0f);  // an HDR mode keeps the headroom
    EXPECT_EQ(r->output.format, gpu::TextureFormat::Rgba16Float);

    const auto hdr = r->post->tonemap;
    r->set_output_format(gpu::TextureFormat::Rgba16Float, 1);  // same format, another mode
    EXPECT_NE(r->post->tonemap, hdr);
    EXPECT_EQ(r->display_headroom, 1.0f);
    EXPECT_EQ(r->output.mode, 1u);
}

TEST(SmallHelpers, StatsSnapshotOrder) {
    RenderSettings s;
    auto r = make_renderer(s);
    ASSERT_TRUE(r);
    r->stream_counters = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(r->stats_snapshot(), (std::array<std::uint32_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(SmallHelpers, VehicleTexturesMissingOncePerNameInNeedOrder) {
    testkit::RenderContentOptions o;
    o.materials = {R"({"name":"car_body","kind":"CarPaint","map":"body","normal":"body-n"})",
                   R"({"name":"car_glass","kind":"Glass","map":"glass","normal":"body"})",
                   R"({"name":"crops","kind":"Crops","map":"wheat","normal":"never"})",
                   R"({"name":"built","kind":"Surface","map":"built"})",
                   R"({"name":"cached","kind":"Surface","map":"cached","normal":"body-n"})"};
    RenderSettings s;
    auto r = make_renderer(s, o);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->bank.size(), 5u);
    r->ensure_material(3);
    r->texture_cache["cached"] = CachedTexture{};
    const std::vector<VehiclePartRef> parts = {
        {2, 2},  // not drawn
        {0, 4}, {0, 0}, {0, 0}, {0, 1}, {0, 2}, {0, 3},
        {0, 99},  // no such material
    };
    EXPECT_EQ(vehicle_textures_missing(*r, parts),
              (std::vector<std::string>{"body-n", "body", "glass", "wheat"}));
    EXPECT_TRUE(vehicle_textures_missing(*r, {}).empty());
}

}  // namespace
}  // namespace dv::render
