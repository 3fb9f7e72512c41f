// Resolving content roots and mapping content paths to URLs.
#include "dv-native/loader_urls.hpp"

#include "dv-core/env.hpp"

#include <gtest/gtest.h>

#include <map>

namespace dv::native {
namespace {

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Server {
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
    Fetcher fetcher() {
        return [this](std::string_view url) -> Result<Bytes> {
            asked.emplace_back(url);
            const auto it = files.find(std::string(url));
            if (it == files.end()) return fail(std::string(url) + ": HTTP status 404");
            return bytes(it->second);
        };
    }
};

// The group switches unset for the test's length.
struct Switches {
    static void clear() {
        for (auto n : {"DV_ROOF_BASE", "DV_TREE_BASE", "DV_FACADE_BASE", "DV_GPU_BASE", "DV_GPU_PAINT"})
            core::set_env_switch(n, std::nullopt);
    }
    Switches() { clear(); }
    ~Switches() { clear(); }
};

TEST(Resolve, RegionFollowsItsV2CopyAndChecksIt) {
    Server s;
    s.files["o/r/index.json"] = R"({"content_hash_v2":"H"})";
    s.files["o/r/v/H/index.json"] = R"({"content_hash_v2":"H","shared_hash_v2":"S"})";
    auto r = resolve_content_source("o/r/", false, s.fetcher());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->header.shared_hash_v2, "S");
    s.files["o/r/v/H/index.json"] = R"({"content_hash_v2":"X"})";
    EXPECT_EQ(resolve_content_source("o/r/", false, s.fetcher()).error(),
              "v2 manifest does not match the selected content hash");
    s.files["o/r/v/H/index.json"] = R"({"content_hash_v2":5})";
    EXPECT_TRUE(resolve_content_source("o/r/", false, s.fetcher()).error().starts_with("v2 index.json: "));
    s.files["o/r/index.json"] = "[";
    EXPECT_TRUE(resolve_content_source("o/r/", false, s.fetcher()).error().starts_with("index.json: "));
    EXPECT_EQ(resolve_content_source("o/x/", false, s.fetcher()).error(), "o/x/index.json: HTTP status 404");
}

TEST(Resolve, NationalRootPointerAndGroups) {
    Switches sw;
    Server s;
    s.files["o/nl/index.json?publication=ABCDEF0123456789"] = R"({"content_hash_v2":"H"})";
    const auto pointer = [&](std::string doc) { s.files["o/nl/root.json?pointer=round10-v2"] = std::move(doc); };
    for (std::string bad : {R"({"version":"ABCDEF012345678"})", R"({"version":"ABCDEF0123456789a"})",
                            R"({"version":"ABCDEF012345678g"})", "[]"}) {
        pointer(bad);
        EXPECT_EQ(resolve_content_source("o/nl/", true, s.fetcher()).error(), "national root has no publication hash");
    }
    pointer(R"({"version":"ABCDEF0123456789","roofs":{"base":"r/../x"},"trees":{"schema":2,"base":"t/"},
               "facades":{"schema":"2","base":"f/"},"gpu":{"schema":2,"base":"g","paint":1},
               "palette_slim":{"schema":1,"file":"slim-1.dvb.gz"}})");
    auto r = resolve_content_source("o/nl/", true, s.fetcher());
    ASSERT_TRUE(r) << r.error();
    const auto& h = r->header;
    EXPECT_EQ(h.publication, "ABCDEF0123456789");
    EXPECT_FALSE(h.roofs_base);   // ".." in the document
    EXPECT_FALSE(h.trees_base);   // schema 2 breaks "at most 1"
    EXPECT_EQ(h.facades_base, "f/");  // a text schema does not block
    EXPECT_EQ(h.gpu_base, "g/");
    EXPECT_TRUE(h.gpu_paint);
    EXPECT_EQ(h.palette_slim, "slim-1.dvb.gz");
    // Server-chosen local folders and other hosts are refused; a switch may name a local folder.
    pointer(R"({"version":"ABCDEF0123456789","roofs":{"base":"/etc/"},"trees":{"base":"https://x/"}})");
    core::set_env_switch("DV_FACADE_BASE", "/srv/facades/../f/");
    core::set_env_switch("DV_GPU_BASE", "");
    core::set_env_switch("DV_GPU_PAINT", "yes");
    r = resolve_content_source("o/nl/", true, s.fetcher());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->header.roofs_base);
    EXPECT_FALSE(r->header.trees_base);
    EXPECT_EQ(r->header.facades_base, "/srv/facades/../f/");
    EXPECT_TRUE(r->header.facades_from_switch);
    EXPECT_FALSE(r->header.gpu_base);
    EXPECT_FALSE(r->header.gpu_paint);
    const auto src = build_content_source(*r, "o/nl/", "o", "nl", true);
    EXPECT_EQ(src.local_side_bases, (std::vector<std::string>{"/srv/facades/../f/"}));
}

ContentSource national_source() {
    ResolvedIndex r;
    r.header.content_hash = "C";
    r.header.shared_hash = "S";
    r.header.shared = core::Json::parse(R"({"files":["a.bin","vehicles/index.json"],"prefixes":["trees/"]})");
    auto s = build_content_source(r, "o/nl/", "o", "nl", true);
    s.national_texture_dirs = std::make_shared<const std::map<std::string, std::string, std::less<>>>(
        std::map<std::string, std::string, std::less<>>{{"nl-utrecht", "X"}});
    return s;
}

TEST(UrlFor, NationalRules) {
    auto s = national_source();
    struct Case {
        std::string_view path, url;
    };
    const Case cases[] = {
        {"config.json", "o/nl/config.json?publication=C"},
        {"a/v/b.json", "o/nl/a/v/b.json"},
        {"a.bin", "o/nl/shared/v/S/a.bin"},
        {"trees/x.bin", "o/nl/shared/v/S/trees/x.bin"},
        {"vehicles/index.json", "o/nl/vehicles/index.json?publication=C"},
        {"textures/nl-utrecht/a.webp", "o/nl/nl-utrecht/v/X/textures/a.webp"},
        {"textures/nl-zeeland/a.webp", "o/nl/nl-zeeland/textures/a.webp"},
        {"textures/nl-Utrecht/a.webp", "o/nl/textures/nl-Utrecht/a.webp?publication=C"},
        {"textures/nl-2/a.webp", "o/nl/textures/nl-2/a.webp?publication=C"},
        {"textures/minimap/nl-utrecht/1_2.webp", "o/nl/nl-utrecht/v/X/textures/minimap/1_2.webp"},
        {"textures/minimap/x.webp", "o/nl/textures/minimap/x.webp?publication=C"},
    };
    for (const auto& c : cases) EXPECT_EQ(s.url_for(c.path), c.url) << c.path;
    s.gpu_base = "https://cdn/g/";
    EXPECT_EQ(s.url_for("gpu/a.ktx2"), "https://cdn/g/a.ktx2");
    s.hash.clear();
    EXPECT_EQ(s.url_for("config.json"), "o/nl/config.json");
}

TEST(UrlFor, RegionSharedStoreAndFleet) {
    ResolvedIndex r;
    r.header.content_hash_v2 = "C2";
    r.header.shared_hash_v2 = "S2";
    r.header.shared = core::Json::parse(R"({"files":["x.bin"]})");
    auto s = build_content_source(r, "o/data/baked/velmar/", "o", "velmar", false);
    EXPECT_EQ(s.format, 2);
    EXPECT_EQ(s.base, "o/data/baked/velmar/v/C2/");
    EXPECT_EQ(s.url_for("x.bin"), "o/data/baked/shared/v/S2/x.bin");
    EXPECT_EQ(s.url_for("y.bin"), "o/data/baked/velmar/v/C2/y.bin");
    // No shared hash: "../shared" beside the base, or the shared "base" without its trailing slashes.
    ResolvedIndex legacy;
    legacy.header.shared = core::Json::parse(R"({"files":["x.bin"],"base":"common//"})");
    auto l = build_content_source(legacy, "o/data/baked/r/", "o", "r", false);
    EXPECT_EQ(l.format, 1);
    EXPECT_EQ(l.url_for("x.bin"), "o/data/baked/r/common/x.bin");

    auto fleet = ContentSource::empty();
    fleet.base = "o/fleet/v/F/";
    fleet.hash = "F";
    fleet.texture_aliases = std::make_shared<const std::map<std::string, std::string, std::less<>>>(
        std::map<std::string, std::string, std::less<>>{{"textures/a_low.webp", "textures/cars/a.webp"}});
    s.fleet = std::make_shared<const ContentSource>(fleet);
    EXPECT_EQ(s.url_for("vehicles/bus.glb"), "o/fleet/v/F/vehicles/bus.glb");
    EXPECT_EQ(s.url_for("textures/fleet/a.webp"), "o/fleet/v/F/textures/a.webp");
    const auto alias = s.asset_url("textures/fleet/a_low.webp");
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->first, "textures/fleet/cars/a.webp");
    EXPECT_EQ(alias->second, "o/fleet/v/F/textures/cars/a.webp");
    EXPECT_FALSE(s.asset_url("textures/none.webp"));
    EXPECT_EQ(s.status_json().dump(), R"({"fleetHash":"F","format":2,"hash":"C2","national":false,"origin":"o"})");
    EXPECT_TRUE(ContentSource::empty().status_json()["fleetHash"].is_null());
    EXPECT_TRUE(s.is_unlisted_pack_path("trees/a.bin"));
    EXPECT_FALSE(s.is_unlisted_pack_path("x.bin"));
}

}  // namespace
}  // namespace dv::native

#include "dv-native/loader.hpp"
#include "fake_agent.hpp"

namespace dv::native {
namespace {

TEST(GpuBase, WholeUrlsOnlyOnTheContentOrigin) {
    auto agent = std::make_shared<test::FakeAgent>();
    ContentNet net(std::nullopt, agent, agent);
    EXPECT_FALSE(resolve_gpu_base(std::nullopt, "https://o/nl/", "https://o", net));
    EXPECT_EQ(resolve_gpu_base("gpu/v/1/", "https://o/nl/", "https://o", net), "https://o/nl/gpu/v/1/");
    EXPECT_EQ(resolve_gpu_base("https://o/cdn/", "https://o/nl/", "https://o", net), "https://o/cdn/");
    EXPECT_FALSE(resolve_gpu_base("https://evil/cdn/", "https://o/nl/", "https://o", net));
    EXPECT_FALSE(resolve_gpu_base("https://o.evil/cdn/", "https://o/nl/", "https://o", net));
    net.set_own_servers({"https://cdn.own/"});
    EXPECT_EQ(resolve_gpu_base("https://cdn.own/g/", "https://o/nl/", "https://o", net), "https://cdn.own/g/");
}

}  // namespace
}  // namespace dv::native
