// The start-up loader thread's one message, the window pages job, and the kind numbers of the
// results channel as the host's intake reads them.
#include "dv-core/thread.hpp"
#include "dv-native/loader_threads.hpp"
#include "dv-native/net/jobs.hpp"
#include "testkit/content_tree.hpp"

#include <gtest/gtest.h>

namespace dv::native {
namespace {

template <class T>
constexpr std::size_t kind_of() {
    return LoaderMsg(std::in_place_type<T>).index();
}

TEST(LoaderMsg, KindNumbers) {
    EXPECT_EQ(LoaderMsg(std::in_place_type<WorldLoaded>, WorldLoaded{fail(std::string("x"))}).index(), 0u);
    EXPECT_EQ(kind_of<LogicTileFetched>(), 1u);
    EXPECT_EQ(kind_of<ChunkDecoded>(), 2u);
    EXPECT_EQ(LoaderMsg(std::in_place_type<FurnitureData>, FurnitureData{fail(std::string("x"))}).index(), 3u);
    EXPECT_EQ(LoaderMsg(std::in_place_type<SmashData>, SmashData{fail(std::string("x"))}).index(), 4u);
    EXPECT_EQ(kind_of<LateDownloadFailed>(), 5u);
    EXPECT_EQ(kind_of<AudioAsset>(), 6u);
    EXPECT_EQ(kind_of<AmbientDone>(), 7u);
    EXPECT_EQ(LoaderMsg(std::in_place_type<NationalPage>, NationalPage{0, 0, fail(std::string("x"))}).index(), 8u);
    EXPECT_EQ(kind_of<TurboSound>(), 9u);
    EXPECT_EQ(kind_of<AudioFileFetched>(), 10u);
    EXPECT_EQ(kind_of<AudioDecoded>(), 11u);
}

TEST(StartupLoaderThread, SendsExactlyOneOutcome) {
    auto [tx, rx] = core::channel<LoaderMsg>();
    LoadArgs args;
    args.origin = "http://127.0.0.1:1";  // nothing listens there
    args.region = "velmar";
    auto progress = std::make_shared<LoadProgress>();
    auto t = core::spawn_named("dv-load", [tx = std::move(tx), args, progress]() mutable {
        startup_loader_thread(std::move(tx), ContentNet(std::nullopt), args, progress);
    });
    ASSERT_TRUE(t);
    t->join();
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    const auto& loaded = std::get<WorldLoaded>(*m);
    ASSERT_FALSE(loaded.result);
    EXPECT_TRUE(loaded.result.error().starts_with("http://127.0.0.1:1/data/baked/velmar/index.json: ")) << loaded.result.error();
    EXPECT_EQ(progress->get().first, "files");
    EXPECT_EQ(rx.try_recv().error(), core::RecvError::Disconnected);
}

TEST(WindowPagesJob, PostsTheWindowUnlessCancelled) {
    auto pages = std::make_shared<const NationalPages>(
        *parse_national_index(testkit::national_index_document(4), testkit::national_logic_document(4)));
    auto [tx, rx] = core::channel<LoaderMsg>();
    std::atomic<bool> cancel{true};
    window_pages_job(pages, 0, 0, cancel, tx);
    EXPECT_EQ(rx.try_recv().error(), core::RecvError::Empty);
    cancel = false;
    window_pages_job(pages, 0, 0, cancel, tx);
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    ASSERT_EQ(m->index(), 8u);
    const auto& page = std::get<NationalPage>(*m);
    ASSERT_TRUE(page.pages);
    EXPECT_NE(page.pages->second.find("\"tiles\":[[\"-2_-2\""), std::string::npos);
}

}  // namespace
}  // namespace dv::native
