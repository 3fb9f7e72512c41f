#include "dv-native/car_setup.hpp"
#include "dv-native/host.hpp"
#include "dv-native/perf_report.hpp"
#include "dv-native/streaming.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv::native {
namespace {

TEST(TileTreeFile, RefusesPathsThatLeaveTheFolder) {
    struct Case {
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        {"t/12/3_4.webp", true},
        {"t/a..b/x", true},  // dots inside a name are a name
        {"t/../../etc/passwd", false},
        {"..", false},
        {"t/..", false},
        {"t\\..\\..\\secret", false},
        {"/etc/passwd", false},
        {"\\\\server\\share", false},
        {"C:/Windows/win.ini", false},
        {"t/c:x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto f = tile_tree_file("/srv/tiles", c.path);
        EXPECT_EQ(f.has_value(), c.accepted) << c.path;
        if (f) {
            EXPECT_EQ(*f, std::filesystem::path("/srv/tiles") / c.path);
        }
    }
    EXPECT_FALSE(tile_tree_file("", "t/1.webp"));
}

TEST(NationalPageCell, FloorsAndSaturates) {
    EXPECT_EQ(national_page_cell(48000.0, 112000.0), (std::pair{3, 7}));
    EXPECT_EQ(national_page_cell(64000.0, 127999.0), (std::pair{4, 7}));
    EXPECT_EQ(national_page_cell(-1.0, -16000.0), (std::pair{-1, -1}));
    EXPECT_EQ(national_page_cell(std::nan(""), 1e300), (std::pair{0, std::numeric_limits<std::int32_t>::max()}));
}

TEST(ChunkRequestFromJson, ReadsMembersLeniently) {
    const auto full = chunk_request_from_json(core::Json::parse(
        R"({"key":"3_4","aerial":true,"roof":"r.bin","trees":"t.bin","facade":"f.bin","file":"c/3_4.dvb.gz",
            "prov":5,"render":true,"game":true})"));
    EXPECT_EQ(full.name, "3_4");
    EXPECT_TRUE(full.want_aerial && full.want_near && full.want_trees);
    EXPECT_EQ(full.roofs_path, "r.bin");
    EXPECT_EQ(full.trees_path, "t.bin");
    EXPECT_EQ(full.facades_path, "f.bin");
    EXPECT_EQ(full.chunk_path, "c/3_4.dvb.gz");
    EXPECT_EQ(full.kind, 1u);
    EXPECT_EQ(full.province, 5u);

    // Wrong types count as absent; "true" only as JSON true; negative or fractional provinces name none.
    for (const char* text : {R"({"key":7,"aerial":"yes","render":1,"game":null,"prov":-1,"roof":3})",
                             R"({"prov":2.5})", R"({"prov":4294967296})"}) {
        const auto r = chunk_request_from_json(core::Json::parse(text));
        EXPECT_EQ(r.name, "") << text;
        EXPECT_FALSE(r.want_aerial || r.want_near || r.want_trees) << text;
        EXPECT_FALSE(r.roofs_path) << text;
        EXPECT_EQ(r.kind, 0u) << text;
    }
}

TEST(PhoneLimits, ByQualityName) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    EXPECT_EQ(phone_heap_limit("hoog"), 1229 * MiB);
    EXPECT_EQ(phone_heap_limit("ultra"), 2458 * MiB);
    EXPECT_EQ(phone_heap_limit("Hoog"), 307 * MiB);
    EXPECT_EQ(phone_renderer_limit("midden"), 96 * MiB);
    EXPECT_EQ(phone_renderer_limit("laag"), 64 * MiB);
    EXPECT_TRUE(reduced_textures(true, "ultra"));
    EXPECT_TRUE(reduced_textures(false, "medium"));
    EXPECT_FALSE(reduced_textures(false, "hoog"));
}

TEST(HostHelpers, QualityTierIndexAndDefaultCar) {
    EXPECT_EQ(quality_tier_index("ultra"), 3);
    EXPECT_EQ(quality_tier_index("laag"), 0);
    for (const char* bad : {"Hoog", "hoog ", "", "medium"}) EXPECT_FALSE(quality_tier_index(bad)) << bad;
    EXPECT_EQ(default_car_setup().car_id, "pinda");
}

TEST(PerfWindow, StatisticsOfTheWindow) {
    const auto empty = perf_window_json({}, {}, 0);
    EXPECT_EQ(empty["frames"], 0);
    for (const char* k : {"cpuMsAvg", "cpuMsMax", "cpuMsP50", "cpuMsP95", "fps", "frameMsMax", "frameMsP50", "frameMsP95"})
        EXPECT_EQ(empty[k].get<double>(), 0.0) << k;

    const auto three = perf_window_json({10.0f, 30.0f, 20.0f}, {1.0f, 3.0f, 2.0f}, 0);
    EXPECT_EQ(three["frames"], 3);
    EXPECT_EQ(three["fps"].get<double>(), 50.0);
    EXPECT_EQ(three["frameMsP50"].get<double>(), 20.0);
    EXPECT_EQ(three["frameMsP95"].get<double>(), 30.0);
    EXPECT_EQ(three["frameMsMax"].get<double>(), 30.0);
    EXPECT_EQ(three["cpuMsAvg"].get<double>(), 2.0);

    // Only the samples after the mark count; a mark beyond the lists leaves an empty window.
    const auto after = perf_window_json({100.0f, 10.0f}, {9.0f, 1.0f}, 1);
    EXPECT_EQ(after["frames"], 1);
    EXPECT_EQ(after["frameMsMax"].get<double>(), 10.0);
    EXPECT_EQ(after["cpuMsMax"].get<double>(), 1.0);
    EXPECT_EQ(perf_window_json({1.0f}, {1.0f}, 9)["frames"], 0);
}

TEST(PerfReportPath, BesideTheCacheFolder) {
    EXPECT_EQ(perf_report_path(std::string("/data/Dravena/cache")), std::filesystem::path("/data/Dravena/dv-perf.json"));
    EXPECT_EQ(perf_report_path(std::string("/data/Dravena/cache/")), std::filesystem::path("/data/Dravena/dv-perf.json"));
    EXPECT_FALSE(perf_report_path(std::nullopt));
    EXPECT_FALSE(perf_report_path(std::string("cache")));
    EXPECT_FALSE(perf_report_path(std::string("/")));
}

}  // namespace
}  // namespace dv::native
