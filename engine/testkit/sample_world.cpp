#include "testkit/sample_world.hpp"

#include "dv-core/json_read.hpp"
#include "dv-core/json_write.hpp"
#include "dv-data/gz.hpp"
#include "testkit/sample_chunks.hpp"
#include "testkit/map_generator.hpp"
#include "testkit/render_content.hpp"

#include <cstdio>
#include <string>

namespace dv::testkit {

ContentTree sample_world_tree(std::uint64_t seed) {
    RegionalTreeOptions options;
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08llx", static_cast<unsigned long long>(seed & 0xFFFFFFFFu));
    options.content_hash = hash;
    ContentTree tree = regional_content_tree(options);
    const std::string version = "/data/baked/" + options.region + "/v/" + options.content_hash + "/";
    const std::string shared = "/data/baked/shared/v/" + options.shared_hash + "/";

    // A quarter square kilometre of town: streets, houses and a canal, the same for the same seed.
    const GeneratedMap map = generate_map({seed, 0.25});
    tree.files[version + "core/core.json"] = std::vector<std::uint8_t>(map.map_json.begin(), map.map_json.end());
    tree.files[shared + "core/heights.bin.gz"] = data::gzip_to_vec(map.heights, 6);

    // The renderer's world document, with its materials, under the name the index gives it.
    RenderContentOptions render;
    render.region = options.region;
    const auto content = render_content(render);
    tree.files[version + "world.dvb.gz"] = data::gzip_to_vec(content.at("world.dvb"), 6);

    // The streamed chunks with the town's ground, listed in both copies of the index.
    core::Json entries = core::Json::array();
    for (SampleChunk& c : sample_chunks(map)) {
        const std::string file = "chunks/" + c.key + ".dvb.gz";
        entries.push_back(core::Json{{"key", c.key},
                                     {"file", file},
                                     {"bytes", c.file.size()},
                                     {"cell", c.bounds},
                                     {"bounds", c.bounds}});
        tree.files[version + file] = std::move(c.file);
    }
    for (const std::string& path : {"/data/baked/" + options.region + "/index.json", version + "index.json"}) {
        const auto& bytes = tree.files.at(path);
        auto index = core::parse_json(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!index || !index->is_object()) continue;
        (*index)["chunks"] = entries;
        const std::string text = core::json_text(*index);
        tree.files[path] = std::vector<std::uint8_t>(text.begin(), text.end());
    }
    return tree;
}

}  // namespace dv::testkit
