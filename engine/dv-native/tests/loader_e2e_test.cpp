// The start-up load end to end over a real HTTP server on 127.0.0.1, serving a generated regional
// and national content tree: the same bytes arrive as were served, a second start is answered
// from the cache without a request, a broken file is retried, and failures leave no cache file.
#include "dv-native/loader.hpp"
#include "dv-native/net/fetch.hpp"
#include "loopback_server.hpp"
#include "temp_dir.hpp"
#include "testkit/content_tree.hpp"

#include <gtest/gtest.h>

namespace dv::native {
namespace {

using test::LoopbackServer;

struct LoaderE2E : ::testing::Test {
    void SetUp() override { set_retry_pause_for_tests(std::chrono::milliseconds(1)); }
    void TearDown() override { set_retry_pause_for_tests(kFirstRetryPause); }
    test::TempDir site, cache;
};

TEST_F(LoaderE2E, RegionalLoadArrivesWholeAndASecondStartNeedsNoRequestForContent) {
    const auto tree = testkit::regional_content_tree();
    testkit::write_content_tree(tree, site.path());
    LoopbackServer server(site.path());
    LoadArgs args;
    args.origin = server.origin();
    args.region = "velmar";
    args.quality = "hoog";
    LoadProgress progress;
    {
        ContentNet net(cache.path());
        auto bundle = load_asset_index(net, args, progress);
        ASSERT_TRUE(bundle) << bundle.error();
        const auto& store = bundle->store;
        const std::string base = "/data/baked/velmar/v/c0ffee01/";
        EXPECT_EQ(bundle->world_bytes, tree.at(base + "world.dvb.gz"));
        EXPECT_EQ(store.read("core/heights.bin.gz"), tree.at("/data/baked/shared/v/5a5a0001/core/heights.bin.gz"));
        EXPECT_EQ(store.read("textures/tex3.webp"), tree.at(base + "textures/tex3.webp"));
        EXPECT_FALSE(store.contains("textures/tex3_low.webp"));
        EXPECT_EQ(store.read("radio.json"), tree.at("/engine/radio.json"));  // the fallback, under its own name
        EXPECT_EQ(store.read("config.json"), tree.at("/data/regions/velmar/config.json"));
        EXPECT_FALSE(store.contains("police-plan.json"));
        EXPECT_EQ(bundle->vehicle_files, (std::vector<std::string>{"vehicles/bus.glb", "vehicles/hatch.glb"}));
        EXPECT_EQ(bundle->source.base, server.origin() + base);
        EXPECT_EQ(bundle->source.format, 2);
        EXPECT_FALSE(bundle->national_pages);
        EXPECT_EQ(progress.get().first, "build");
        EXPECT_NE(bundle->fetch_report.find("startup download: "), std::string::npos);
    }
    // Second start: every content-addressed file comes from the cache.
    server.reset_hits();
    ContentNet again(cache.path());
    auto second = load_asset_index(again, args, progress);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(server.hits("/data/baked/velmar/v/c0ffee01/world.dvb.gz"), 0u);
    EXPECT_EQ(server.hits("/data/baked/velmar/v/c0ffee01/textures/tex0.webp"), 0u);
    EXPECT_EQ(server.hits("/data/baked/velmar/v/c0ffee01/index.json"), 0u);
    EXPECT_EQ(second->store.read("textures/tex0.webp"), tree.at("/data/baked/velmar/v/c0ffee01/textures/tex0.webp"));
    EXPECT_GT(again.stats().cache_hits.load(), 10u);
}

TEST_F(LoaderE2E, BrokenFilesAreRetriedAndFailuresLeaveNothingInTheCache) {
    const auto tree = testkit::regional_content_tree();
    testkit::write_content_tree(tree, site.path());
    LoopbackServer server(site.path());
    const std::string base = "/data/baked/velmar/v/c0ffee01/";
    // One cut-short answer, then the whole file: retried and loaded.
    server.fault(base + "textures/tex1.webp", LoopbackServer::Fault::Truncated, 1);
    // Always cut short, and always a server error: the load goes on without them.
    server.fault(base + "textures/tex2.webp", LoopbackServer::Fault::Truncated);
    server.fault(base + "textures/tex4.webp", LoopbackServer::Fault::ServerError);
    LoadArgs args;
    args.origin = server.origin();
    args.region = "velmar";
    args.quality = "hoog";
    LoadProgress progress;
    ContentNet net(cache.path());
    auto bundle = load_asset_index(net, args, progress);
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(server.hits(base + "textures/tex1.webp"), 2u);
    EXPECT_EQ(bundle->store.read("textures/tex1.webp"), tree.at(base + "textures/tex1.webp"));
    EXPECT_EQ(server.hits(base + "textures/tex2.webp"), 3u);
    EXPECT_EQ(server.hits(base + "textures/tex4.webp"), 3u);
    EXPECT_FALSE(bundle->store.contains("textures/tex2.webp"));
    EXPECT_FALSE(bundle->store.contains("textures/tex4.webp"));
    for (const char* f : {"textures/tex2.webp", "textures/tex4.webp"})
        EXPECT_FALSE(std::filesystem::exists(*cache_path_for(net, server.origin() + base + f))) << f;
    EXPECT_TRUE(std::filesystem::exists(*cache_path_for(net, server.origin() + base + "textures/tex1.webp")));
}

TEST_F(LoaderE2E, MissingCoreFileFailsTheLoadButMissingConfigDoesNot) {
    auto tree = testkit::regional_content_tree();
    tree.files.erase("/data/regions/velmar/config.json");
    testkit::write_content_tree(tree, site.path());
    LoopbackServer server(site.path());
    LoadArgs args;
    args.origin = server.origin();
    args.region = "velmar";
    args.quality = "hoog";
    LoadProgress progress;
    ContentNet net(cache.path());
    auto ok = load_asset_index(net, args, progress);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_FALSE(ok->store.contains("config.json"));
    server.fault("/data/baked/shared/v/5a5a0001/core/heights.bin.gz", LoopbackServer::Fault::ServerError);
    ContentNet fresh(std::nullopt);
    auto bad = load_asset_index(fresh, args, progress);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("core/heights.bin.gz: HTTP status 500"), std::string::npos) << bad.error();
}

TEST_F(LoaderE2E, NationalLoadBuildsPagesFleetAndLogicTilesNearTheSpawn) {
    testkit::NationalTreeOptions options;
    options.textures = 5;  // the fifth is no start-up texture
    const auto tree = testkit::national_content_tree(options);
    testkit::write_content_tree(tree, site.path());
    LoopbackServer server(site.path());
    LoadArgs args;
    args.origin = server.origin();
    args.region = "nl";  // national by its region alone
    args.quality = "hoog";
    args.spawn = {true, 12.5, -3.0};
    LoadProgress progress;
    ContentNet net(cache.path());
    auto bundle = load_asset_index(net, args, progress);
    ASSERT_TRUE(bundle) << bundle.error();
    const auto& store = bundle->store;
    EXPECT_TRUE(bundle->source.national);
    EXPECT_EQ(bundle->world_bytes, tree.at("/nl/palette.dvb.gz"));
    EXPECT_EQ(store.read("textures/nl-utrecht/tex2.webp"), tree.at("/nl/nl-utrecht/textures/tex2.webp"));
    EXPECT_FALSE(store.contains("textures/nl-utrecht/tex4.webp"));
    EXPECT_EQ(store.read("logic/nl-utrecht/0_0.dvl.gz"), tree.at("/nl/logic/nl-utrecht/0_0.dvl.gz"));
    EXPECT_EQ(store.read("police-plan.json"), tree.at("/nl/police-plan.json"));
    EXPECT_FALSE(store.contains("local-life.json"));
    ASSERT_TRUE(bundle->national_pages);
    EXPECT_EQ(bundle->spawn_tile, (std::pair<std::int32_t, std::int32_t>{0, -1}));  // floor(-3 / 16000)
    ASSERT_TRUE(bundle->source.fleet);
    EXPECT_EQ(bundle->source.fleet->hash, "f1ee7001");
    EXPECT_EQ(bundle->vehicle_files, (std::vector<std::string>{"fleet/bus.glb", "fleet/hatch.glb"}));
    EXPECT_EQ(store.read("vehicles/index.json"), tree.at("/data/baked/velmar/v/f1ee7001/vehicles/index.json"));
    // The window documents replace the national ones; the spawn was written into the config.
    const auto window = render::read_baked_index(store.read("index.json"));
    ASSERT_TRUE(window) << window.error();
    EXPECT_EQ(window->chunks.size(), 16u);
    const auto config = core::Json::parse(store.read("config.json"));
    EXPECT_EQ(config["spawn"], core::Json::parse("[12.5,-3.0]"));
    // The page folder is in use while the bundle lives.
    const auto folder = std::get<PageFolder>(bundle->national_pages->storage).path;
    EXPECT_TRUE(std::filesystem::exists(folder / "metadata.json"));
    EXPECT_TRUE(national_pages_in_use().in_use(folder.filename().string()));
}

}  // namespace
}  // namespace dv::native
