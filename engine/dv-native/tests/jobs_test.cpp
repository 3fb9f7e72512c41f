// The fetch job bodies and the decode workers over a scripted agent: what each posts, and that
// every wanted asset ends stored or marked missing.
#include "dv-native/loader_threads.hpp"
#include "dv-native/net/fetch.hpp"
#include "dv-native/net/jobs.hpp"
#include "dv-native/net/worker_pool.hpp"
#include "fake_agent.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace dv::native {
namespace {

using test::FakeAgent;
using test::Scripted;

struct Jobs : ::testing::Test {
    void SetUp() override { set_retry_pause_for_tests(std::chrono::milliseconds(1)); }
    void TearDown() override { set_retry_pause_for_tests(kFirstRetryPause); }
    std::shared_ptr<FakeAgent> agent = std::make_shared<FakeAgent>();
    ContentNet net{std::nullopt, agent, agent};
    std::pair<LoaderSender, LoaderReceiver> ch = core::channel<LoaderMsg>();

    std::vector<LoaderMsg> drain() {
        std::vector<LoaderMsg> out;
        while (auto m = ch.second.try_recv()) out.push_back(std::move(*m));
        return out;
    }
};

TEST_F(Jobs, BankNeedsBothFilesAndAmbientAlwaysEnds) {
    agent->serve("https://a/audio/cars/banks/v8.wav", "WAV");
    fetch_car_bank_job(net, ch.first, "https://a/audio/", "v8");
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(net.stats().failed_urls().at(0).first, "https://a/audio/cars/banks/v8.json");
    agent->serve("https://a/audio/cars/loops/idle.wav", "W");
    agent->serve("https://a/audio/cars/loops/idle.json", "{}");
    fetch_car_loop_job(net, ch.first, "https://a/audio/", "idle");
    auto msgs = drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(loader_msg_kind(msgs[0]), 6u);
    EXPECT_EQ(std::get<AudioAsset>(msgs[0]).kind, "loop");
    fetch_ambient_job(net, ch.first, "https://a/audio/");
    msgs = drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(loader_msg_kind(msgs[0]), 7u);
}

TEST_F(Jobs, LogicTileThatDoesNotDecodeAndAudioFileThatIsMissing) {
    agent->serve("https://a/logic/1_2.dvl.gz", "not a tile");
    fetch_logic_tile_job(net, ch.first, "1_2", "https://a/logic/1_2.dvl.gz");
    fetch_audio_file_job(net, ch.first, std::string("radio"), "k", "https://a/none.mp3");
    auto msgs = drain();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(loader_msg_kind(msgs[0]), 1u);
    EXPECT_FALSE(std::get<LogicTileFetched>(msgs[0]).tile);
    EXPECT_EQ(loader_msg_kind(msgs[1]), 10u);
    EXPECT_FALSE(std::get<AudioFileFetched>(msgs[1]).bytes);
    decode_mp3_job(ch.first, "radio", "k", Bytes{1, 2, 3});
    msgs = drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(loader_msg_kind(msgs[0]), 11u);
    EXPECT_FALSE(std::get<AudioDecoded>(msgs[0]).pcm);
}

TEST_F(Jobs, WantedAssetsEndStoredOrMissingAndThePendingCountSettles) {
    render::AssetStore store;
    store.set_textures_on_demand(true);
    for (const char* p : {"textures/a.webp", "textures/b.webp", "textures/c.webp"}) (void)store.get(p);
    const auto wanted = store.take_wanted();
    ASSERT_EQ(wanted.size(), 3u);
    EXPECT_EQ(store.pending_count(), 3u);
    agent->serve("https://a/textures/a.webp", "A");
    agent->serve("https://a/textures/b2.webp", "B2");
    {
        WorkerPool pool("dv-fetch", 4);
        pool.execute([&] { fetch_asset_or_fallback_job(net, store, "https://a/textures/a.webp", "textures/a.webp", {}); });
        pool.execute([&] {
            fetch_asset_or_fallback_job(net, store, "https://a/textures/b.webp", "textures/b.webp",
                                        std::pair<std::string, std::string>{"https://a/textures/b2.webp", "textures/b2.webp"});
        });
        pool.execute([&] { fetch_asset_or_fallback_job(net, store, "https://a/textures/c.webp", "textures/c.webp", {}); });
        for (int i = 0; i < 10000 && pool.pending() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(pool.pending(), 0u);
    }
    EXPECT_EQ(store.pending_count(), 0u);
    EXPECT_TRUE(store.contains("textures/a.webp"));
    EXPECT_TRUE(store.contains("textures/b2.webp"));
    EXPECT_TRUE(store.is_listed("textures/b.webp"));
    EXPECT_TRUE(store.is_listed("textures/c.webp"));
}

// A decoder whose preparations are the chunk's text, failing on "bad" and faulting on "boom".
struct EchoDecoder final : ChunkDecoder {
    std::vector<std::string>* log;
    explicit EchoDecoder(std::vector<std::string>* l) : log(l) {}
    Result<void> load_provinces(std::span<const std::uint8_t>) override { return {}; }
    void put_roofs(std::string_view n, Bytes) override { log->push_back("roofs " + std::string(n)); }
    void put_trees(std::string_view n, Bytes) override { log->push_back("trees " + std::string(n)); }
    void put_facades(std::string_view n, Bytes) override { log->push_back("facades " + std::string(n)); }
    void put_aerial(std::string_view n, Bytes) override { log->push_back("aerial " + std::string(n)); }
    Result<std::any> prepare(std::string_view, std::span<const std::uint8_t> c, std::uint32_t, std::uint32_t) override {
        const std::string s(c.begin(), c.end());
        if (s == "boom") throw std::runtime_error("boom");
        if (s == "bad") return fail(std::string("bad chunk"));
        return std::any(s);
    }
    Result<std::any> tree_layer(std::string_view n, std::span<const std::uint8_t> c, std::uint32_t k,
                                std::uint32_t p) override {
        return prepare(n, c, k, p);
    }
};

TEST_F(Jobs, DecodeWorkerFetchesSideFilesAndRecoversFromFaults) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "roofs");
    std::ofstream(dir.path() / "roofs" / "x.bin.gz") << "R";
    agent->serve("https://o/nl/chunks/x.dvb.gz", "X");
    agent->serve("https://o/nl/chunks/boom.dvb.gz", "boom");
    agent->serve("https://o/nl/chunks/y.dvb.gz", "Y");
    agent->serve("https://o/nl/a/b/c/textures/aerial/x.webp", "photo");
    agent->serve("https://o/nl/trees/x.bin.gz", "T");
    std::vector<std::string> log;
    auto [tx, rx] = core::bounded_channel<ChunkRequest>(6);
    DecodeWorkerSetup setup{ch.first, [&] { return std::make_unique<EchoDecoder>(&log); }, "https://o/nl/", net,
                            std::make_shared<ChunkQueue>(std::move(rx)), std::make_shared<std::atomic<std::uint64_t>>(3),
                            nullptr, true, {(dir.path() / "roofs").string() + "/"}};
    ChunkRequest x;
    x.name = "x";
    x.roofs_path = (dir.path() / "roofs" / "x.bin.gz").string();
    x.trees_path = "trees/x.bin.gz";
    x.facades_path = "/etc/passwd";  // a local path no switch named
    x.want_near = x.want_aerial = true;
    ChunkRequest y;
    y.name = "y";
    y.want_trees = true;
    ChunkRequest boom;
    boom.name = "boom";
    boom.want_near = true;
    EXPECT_EQ(chunk_url(setup, y), "https://o/nl/chunks/y.dvb.gz");
    ChunkRequest aerial_probe = x;
    aerial_probe.chunk_path = "a/b/c/d/e.dvb.gz";
    EXPECT_EQ(aerial_url(setup, aerial_probe), "https://o/nl/a/b/c/textures/aerial/x.webp");
    tx.send(x);
    tx.send(boom);
    tx.send(y);
    std::thread worker([s = setup]() mutable { chunk_decode_worker(std::move(s)); });
    std::vector<ChunkDecoded> answers;
    while (answers.size() < 3) {
        auto m = ch.second.recv();
        ASSERT_TRUE(m);
        answers.push_back(std::get<ChunkDecoded>(std::move(*m)));
    }
    {
        auto closing = std::move(tx);
    }
    worker.join();
    EXPECT_FALSE(answers[0].failed);
    EXPECT_EQ(std::any_cast<std::string>(answers[0].near), "X");
    EXPECT_TRUE(answers[1].failed);
    EXPECT_FALSE(answers[1].near.has_value());
    EXPECT_FALSE(answers[2].failed);
    EXPECT_EQ(std::any_cast<std::string>(answers[2].trees), "Y");
    // Roofs from the switch's local folder; the server-named local facade path was refused.
    EXPECT_NE(std::find(log.begin(), log.end(), "roofs x"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "trees x"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "facades x"), log.end());
    EXPECT_EQ(agent->count("https://o/nl/textures/aerial/x.webp"), 1u);
    EXPECT_EQ(setup.pending->load(), 3u);  // the host counts answers down, not the worker
}

// A decoder whose render part is never built and whose world part is the chunk's text.
struct WorldOnlyDecoder final : ChunkDecoder {
    Result<void> load_provinces(std::span<const std::uint8_t>) override { return {}; }
    void put_roofs(std::string_view, Bytes) override {}
    void put_trees(std::string_view, Bytes) override {}
    void put_facades(std::string_view, Bytes) override {}
    void put_aerial(std::string_view, Bytes) override {}
    Result<std::any> prepare(std::string_view, std::span<const std::uint8_t>, std::uint32_t, std::uint32_t) override {
        return fail(std::string("no render part"));
    }
    Result<std::any> tree_layer(std::string_view, std::span<const std::uint8_t> c, std::uint32_t, std::uint32_t) override {
        const std::string s(c.begin(), c.end());
        if (s == "bad") return fail(std::string("bad chunk"));
        return std::any(s);
    }
};

TEST_F(Jobs, DecodeWorkerDeliversTheWorldPartWhenTheRenderPartFails) {
    agent->serve("https://o/nl/chunks/both.dvb.gz", "W");
    agent->serve("https://o/nl/chunks/bad.dvb.gz", "bad");
    agent->serve("https://o/nl/chunks/render.dvb.gz", "R");
    auto [tx, rx] = core::bounded_channel<ChunkRequest>(4);
    DecodeWorkerSetup setup{ch.first, [] { return std::make_unique<WorldOnlyDecoder>(); }, "https://o/nl/", net,
                            std::make_shared<ChunkQueue>(std::move(rx)), std::make_shared<std::atomic<std::uint64_t>>(3),
                            nullptr, false, {}};
    const struct {
        const char* name;
        bool render, world;
        bool failed;
        std::optional<std::string> world_part;
    } cases[] = {
        {"both", true, true, false, "W"},      // world arrives, render given up alone
        {"bad", true, true, true, std::nullopt},  // world fails: the whole request fails
        {"render", true, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        ChunkRequest r;
        r.name = c.name;
        r.want_near = c.render;
        r.want_trees = c.world;
        tx.send(r);
    }
    std::thread worker([s = setup]() mutable { chunk_decode_worker(std::move(s)); });
    std::vector<ChunkDecoded> answers;
    while (answers.size() < std::size(cases)) {
        auto m = ch.second.recv();
        ASSERT_TRUE(m);
        answers.push_back(std::get<ChunkDecoded>(std::move(*m)));
    }
    {
        auto closing = std::move(tx);
    }
    worker.join();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const ChunkDecoded& a = answers[i];
        EXPECT_EQ(a.name, c.name);
        EXPECT_EQ(a.failed, c.failed) << c.name;
        EXPECT_FALSE(a.near.has_value()) << c.name;
        if (c.world_part) {
            ASSERT_TRUE(a.trees.has_value()) << c.name;
            EXPECT_EQ(std::any_cast<std::string>(a.trees), *c.world_part);
            EXPECT_TRUE(a.near_failed) << "the render part's failure still reaches the session";
            EXPECT_TRUE(a.want_trees);
        } else {
            EXPECT_FALSE(a.trees.has_value()) << c.name;
        }
    }
}

}  // namespace
}  // namespace dv::native
