#include "testkit/sample_world.hpp"

#include "dv-data/gz.hpp"
#include "testkit/map_generator.hpp"
#include "testkit/render_content.hpp"

#include <cstdio>

namespace dv::testkit {

namespace {

RegionalTreeOptions regional_options(const SampleWorldOptions& o) {
    RegionalTreeOptions r;
    r.region = o.region;
    // The seed picks the content version, so two seeds never share a cached world.
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08llx", static_cast<unsigned long long>(o.seed & 0xFFFFFFFFu));
    r.content_hash = hash;
    return r;
}

}  // namespace

std::string sample_world_base(const SampleWorldOptions& o) {
    const RegionalTreeOptions r = regional_options(o);
    return "/data/baked/" + r.region + "/v/" + r.content_hash + "/";
}

ContentTree sample_world_tree(const SampleWorldOptions& o) {
    const RegionalTreeOptions r = regional_options(o);
    ContentTree tree = regional_content_tree(r);
    const std::string base = sample_world_base(o);
    RenderContentOptions render;
    render.region = o.region;
    tree.files[base + "world.dvb.gz"] = data::gzip_to_vec(render_content(render).at("world.dvb"), 6);
    const GeneratedMap map = generate_map({o.seed, o.area_km2});
    tree.files[base + "core/core.json"] = std::vector<std::uint8_t>(map.map_json.begin(), map.map_json.end());
    tree.files["/data/baked/shared/v/" + r.shared_hash + "/core/heights.bin.gz"] = data::gzip_to_vec(map.heights, 6);
    return tree;
}

}  // namespace dv::testkit
