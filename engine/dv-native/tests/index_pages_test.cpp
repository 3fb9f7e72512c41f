// The national pages index: pages of 16 by 16 tiles on disk or in memory, the window documents
// around a page, the page folder's name, reuse and clean-up.
#include "dv-native/index_pages.hpp"
#include "dv-render/manifests.hpp"
#include "temp_dir.hpp"
#include "testkit/content_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace dv::native {
namespace {

namespace fs = std::filesystem;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(NationalPages, PageOfTileKeys) {
    EXPECT_EQ(page_of(-1, -1), (PageKey{-1, -1}));
    EXPECT_EQ(page_of(15, 16), (PageKey{0, 1}));
    EXPECT_EQ(page_of(-17, 0), (PageKey{-2, 0}));
}

TEST(NationalPages, DiskAndMemoryGiveTheSameWindows) {
    test::TempDir dir;
    const auto index = testkit::national_index_document(40);  // tiles -20..19: pages -2..1
    const auto logic = testkit::national_logic_document(40);
    auto disk = load_national_pages(dir.path(), index, logic);
    ASSERT_TRUE(disk) << disk.error();
    ASSERT_TRUE(std::holds_alternative<PageFolder>(disk->storage));
    auto memory = parse_national_index(index, logic);
    ASSERT_TRUE(memory) << memory.error();
    EXPECT_EQ(disk->header, memory->header);
    EXPECT_EQ(disk->bounds, (std::array<double, 4>{-20000, -20000, 20000, 20000}));
    for (PageKey w : {PageKey{0, 0}, PageKey{-1, 0}, PageKey{5, 5}}) {
        auto a = build_window_pages(*disk, w.first, w.second);
        auto b = build_window_pages(*memory, w.first, w.second);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b);
        auto idx = render::read_baked_index(bytes(a->first));
        ASSERT_TRUE(idx) << idx.error();
        EXPECT_EQ(idx->summary["tiles"], 1600);
        const auto lg = core::Json::parse(a->second);
        EXPECT_EQ(lg["tiles"].size(), idx->chunks.size());
    }
    // Window (0, 0) holds pages -1..1: tiles -16..19 on both axes.
    auto w = build_window_pages(*memory, 0, 0);
    EXPECT_EQ(render::read_baked_index(bytes(w->first))->chunks.size(), 36u * 36u);
    // Far away: empty lists, still valid documents.
    auto far = build_window_pages(*memory, 100, 100);
    EXPECT_TRUE(far->first.ends_with(",\"chunks\":[]}"));
    EXPECT_TRUE(far->second.ends_with(",\"tiles\":[]}"));
    // At the edge of the 32-bit range only the pages that exist are read.
    EXPECT_TRUE(build_window_pages(*disk, INT32_MAX, INT32_MIN));
}

TEST(NationalPages, ChunkRowsKeepTheFourteenMembers) {
    const auto index = bytes(R"({"chunks":[{"key":"1_2","file":"f","bytes":3,"cell":[0,0,1,1],"bounds":[0,0,1,1],"trees":9,"rich_file":"r"}]})");
    const auto logic = bytes(R"({"tiles":[["1_2",3,4]]})");
    auto pages = parse_national_index(index, logic);
    ASSERT_TRUE(pages) << pages.error();
    EXPECT_EQ(pages->header, "{}");
    auto w = build_window_pages(*pages, 0, 0);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->first,
              R"({"chunks":[{"bounds":[0.0,0.0,1.0,1.0],"bytes":3,"cell":[0.0,0.0,1.0,1.0],"far_bytes":0,"far_distance":0.0,"far_file":null,"file":"f","has_aerial":null,"houses_triangles":0,"key":"1_2","p":null,"rich_bytes":0,"rich_file":"r","rich_houses_triangles":0}]})");
    EXPECT_EQ(w->second, R"({"bounds":[1000.0,2000.0,2000.0,3000.0],"tiles":[["1_2",3,4]]})");
}

TEST(NationalPages, DocumentFailures) {
    test::TempDir dir;
    const auto index = testkit::national_index_document(2);
    struct Case {
        std::string index, logic, error;
    };
    const std::string good_index(index.begin(), index.end());
    const Case cases[] = {
        {R"({"magic":"x"})", R"({"tiles":[]})", "index without chunks"},
        {good_index, R"({"tiles":[]})", "national logic index is empty"},
        {good_index, R"({"x":1})", "logic without tiles"},
        {R"({"chunks":[{"key":"a","file":"f","bytes":3,"cell":[0,0,1,1],"bounds":[0,0,1,1]}]})", R"({"tiles":[["0_0",0,0]]})",
         "bad manifest tile key"},
        {good_index, R"({"tiles":[["0-0",0,0]]})", "bad logic tile"},
    };
    for (const auto& c : cases) {
        auto mem = parse_national_index(bytes(c.index), bytes(c.logic));
        ASSERT_FALSE(mem);
        EXPECT_EQ(mem.error(), c.error);
        auto disk = load_national_pages(dir.path(), bytes(c.index), bytes(c.logic));
        ASSERT_FALSE(disk);
        EXPECT_EQ(disk.error(), c.error);
    }
    EXPECT_FALSE(parse_national_index(bytes(good_index), bytes(R"({"tiles":[["0_0",256,0]]})")));
}

TEST(NationalPages, FolderNameReuseAndCleanUp) {
    test::TempDir dir;
    const auto index = testkit::national_index_document(4);
    auto logic = testkit::national_logic_document(4);
    const auto name = national_pages_folder_name(index, logic);
    EXPECT_EQ(name.size(), 15u + 16u);
    EXPECT_EQ(name, national_pages_folder_name(index, logic));
    auto first = load_national_pages(dir.path(), index, logic);
    ASSERT_TRUE(first);
    // A second load reads only the metadata.
    auto second = load_national_pages(dir.path(), index, logic);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::get<PageFolder>(second->storage).path, dir.path() / name);

    // Stale build folders: spared under an hour, removed after; other documents' folders go once
    // no index uses them.
    const fs::path young = dir.path() / (name + "-1"), old = dir.path() / "national-pages-00000000000000ff-2";
    fs::create_directories(young);
    fs::create_directories(old);
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::minutes(61));
    fs::last_write_time(young, fs::file_time_type::clock::now() - std::chrono::minutes(59));
    logic.back() = ' ';
    logic.push_back('}');
    const auto other = national_pages_folder_name(index, logic);
    EXPECT_NE(other, name);
    first = fail(std::string());
    second = fail(std::string());
    auto third = load_national_pages(dir.path(), index, logic);
    ASSERT_TRUE(third) << third.error();
    EXPECT_FALSE(fs::exists(dir.path() / name));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(dir.path() / other));
}

TEST(NationalPages, UnwritableCacheFallsBackToMemory) {
    test::TempDir dir;
    const fs::path file = dir.path() / "not-a-folder";
    std::ofstream(file) << "x";
    const auto index = testkit::national_index_document(4);
    const auto logic = testkit::national_logic_document(4);
    auto pages = load_national_pages(file, index, logic);
    ASSERT_TRUE(pages) << pages.error();
    EXPECT_TRUE(std::holds_alternative<MemoryPages>(pages->storage));
}

}  // namespace
}  // namespace dv::native
