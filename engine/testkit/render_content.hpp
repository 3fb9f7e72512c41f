#pragma once
// The files a renderer reads at construction, as the asset store holds them: the world index,
// a world document with materials, and optionally the fleet, its vehicle index, a look and
// texture manifests.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dv::testkit {

struct RenderContentOptions {
    std::string region = "velmar";
    // Each material's params object (JSON text); the recipe is "m<i>".
    std::vector<std::string> materials = {R"({"name":"ground","kind":"Ground","color":[0.5,0.6,0.4]})",
                                          R"({"name":"wall","kind":"WallAtlas","wide":true})",
                                          R"({"name":"road","kind":"Surface","surface":1})"};
    std::string stream = "";  // the index's "stream" member text, or none when empty
    bool render_chunks = false;
    bool fleet = false;
    bool fleet_index = true;  // "vehicles/index.json" beside the fleet
    std::optional<std::string> look;
    bool world = true;  // the world document named by the index
};

std::map<std::string, std::vector<std::uint8_t>> render_content(const RenderContentOptions& options = {});

}  // namespace dv::testkit
