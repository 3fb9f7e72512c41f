#include "dv-native/msaa_file.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace dv::native {
namespace {

using std::filesystem::path;

TEST(MsaaFile, CandidatePlaces) {
    EXPECT_EQ(msaa_settings_paths("/home/u/cache/net"),
              (std::vector<path>{"/home/u/files/dravena/dv-msaa.json", "/home/u/cache/dv-msaa.json"}));
    EXPECT_EQ(msaa_settings_paths("/Users/u/Library/Caches/net"),
              (std::vector<path>{"/Users/u/Library/Application Support/dravena/dv-msaa.json",
                                 "/Users/u/Library/Caches/dv-msaa.json"}));
    EXPECT_EQ(msaa_settings_paths("/x/Cache/net"), (std::vector<path>{"/x/Cache/dv-msaa.json"}));
    EXPECT_EQ(msaa_settings_paths("/x/caches/net"), (std::vector<path>{"/x/caches/dv-msaa.json"}));
    EXPECT_EQ(msaa_settings_paths("net"), (std::vector<path>{"net/dv-msaa.json"}));
}

TEST(MsaaFile, FirstCandidateWithABooleanWins) {
    test::TempDir dir;
    const path cache = dir.path() / "cache" / "net";
    std::filesystem::create_directories(dir.path() / "files" / "dravena");
    std::filesystem::create_directories(cache);
    auto write = [](const path& p, const char* text) { std::ofstream(p) << text; };
    EXPECT_FALSE(load_msaa_record(std::nullopt).verdict);
    write(dir.path() / "files" / "dravena" / "dv-msaa.json", "");
    write(dir.path() / "cache" / "dv-msaa.json", R"({"msaa":true})");
    auto r = load_msaa_record(cache);
    EXPECT_TRUE(r.verdict);
    EXPECT_EQ(*r.file, dir.path() / "files" / "dravena" / "dv-msaa.json");
    write(dir.path() / "files" / "dravena" / "dv-msaa.json", R"({"msaa":1})");
    EXPECT_FALSE(read_msaa_setting(dir.path() / "files" / "dravena" / "dv-msaa.json"));
    EXPECT_TRUE(load_msaa_record(cache).verdict);
    write(dir.path() / "files" / "dravena" / "dv-msaa.json", R"({"msaa":false})");
    EXPECT_FALSE(load_msaa_record(cache).verdict);
}

}  // namespace
}  // namespace dv::native
