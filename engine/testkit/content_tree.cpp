#include "testkit/content_tree.hpp"

#include "dv-data/gz.hpp"
#include "testkit/dvb_writer.hpp"

#include <fstream>

namespace dv::testkit {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes filler(const std::string& tag, std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(tag[i % tag.size()] + i / 7);
    return b;
}

std::string vehicles_index(const std::string& prefix) {
    return R"({"version":1,"paints":[1,2],"types":{"bus":{"file":")" + prefix +
           R"(bus.glb","kind":"bus","spec":null},"crate":{"file":")" + prefix +
           R"(crate.glb","kind":"prop","spec":null},"hatch":{"file":")" + prefix +
           R"(hatch.glb","kind":"car","spec":{"mass":900}}}})";
}

std::string chunk_entry(int x, int z) {
    const std::string key = std::to_string(x) + "_" + std::to_string(z);
    const std::string x0 = std::to_string(x * 1000), z0 = std::to_string(z * 1000);
    const std::string x1 = std::to_string(x * 1000 + 1000), z1 = std::to_string(z * 1000 + 1000);
    return R"({"key":")" + key + R"(","p":0,"file":"chunks/)" + key + R"(.dvb.gz","bytes":100,"cell":[)" + x0 + "," +
           z0 + "," + x1 + "," + z1 + R"(],"bounds":[)" + x0 + "," + z0 + "," + x1 + "," + z1 + "]}";
}

}  // namespace

Bytes world_document(int textures, const std::string& region, const std::string& folder,
                     const std::vector<std::string>& keys) {
    std::string table;
    for (int i = 0; i < textures; ++i) {
        if (i) table += ",";
        const std::string n = std::to_string(i);
        const std::string key = std::size_t(i) < keys.size() ? keys[std::size_t(i)] : "t" + n;
        table += "\"" + key + R"(":{"id":")" + key + R"(","file":")" + folder + "tex" + n + R"(.webp","low_file":")" +
                 folder + "tex" + n + R"(_low.webp"})";
    }
    const std::string header = R"({"buffers":[],"doc":{"magic":"DVBW","version":1,"region":")" + region +
                               R"(","chunk_size":1000,"materials":[],"textures":{)" + table + "}}}";
    return dvb_file("DVB1", header, {});
}

std::vector<std::uint8_t> national_index_document(int n) {
    std::string chunks;
    const int lo = -(n / 2);
    for (int x = lo; x < lo + n; ++x)
        for (int z = lo; z < lo + n; ++z) {
            if (!chunks.empty()) chunks += ',';
            chunks += chunk_entry(x, z);
        }
    return text(R"({"magic":"DVBI","version":3,"region":"nl","chunk_size":1000,"world":"palette.dvb.gz","chunks":[)" +
                chunks + R"(],"summary":{"tiles":)" + std::to_string(n * n) + "}}");
}

std::vector<std::uint8_t> national_logic_document(int n) {
    std::string tiles;
    const int lo = -(n / 2);
    std::uint32_t number = 0;
    for (int x = lo; x < lo + n; ++x)
        for (int z = lo; z < lo + n; ++z) {
            if (!tiles.empty()) tiles += ',';
            tiles += "[\"" + std::to_string(x) + "_" + std::to_string(z) + "\",0," + std::to_string(number++) + "]";
        }
    return text(R"({"tiles":[)" + tiles + "]}");
}

ContentTree regional_content_tree(const RegionalTreeOptions& o) {
    ContentTree t;
    const std::string root = "/data/baked/" + o.region + "/";
    const std::string base = root + "v/" + o.content_hash + "/";
    const std::string index = R"({"magic":"DVBI","version":3,"region":")" + o.region +
                              R"(","chunk_size":1000,"world":"world.dvb.gz","chunks":[],"content_hash_v2":")" +
                              o.content_hash + R"(","shared_hash_v2":")" + o.shared_hash +
                              R"(","shared":{"files":["core/heights.bin.gz"]}})";
    t.files[root + "index.json"] = text(index);
    t.files[base + "index.json"] = text(index);
    t.files[base + "world.dvb.gz"] = data::gzip_to_vec(world_document(o.textures, o.region), 6);
    t.files[base + "core/core.json"] = text(R"({"core":true})");
    t.files["/data/baked/shared/v/" + o.shared_hash + "/core/heights.bin.gz"] = filler("heights", 4000);
    t.files[base + "vehicles/index.json"] = text(vehicles_index("vehicles/"));
    t.files[base + "local-life.json"] = text(R"({"life":1})");
    for (int i = 0; i < o.textures; ++i) {
        // Tier 2 takes the plain files; the low-resolution twins are there for lower tiers.
        t.files[base + "textures/tex" + std::to_string(i) + ".webp"] = filler("tex" + std::to_string(i), 3000 + 100 * i);
        t.files[base + "textures/tex" + std::to_string(i) + "_low.webp"] = filler("low" + std::to_string(i), 500);
    }
    const std::string regions = "/data/regions/" + o.region + "/";
    t.files[regions + "config.json"] = text(R"({"weather":"rain"})");
    t.files[regions + "speed-cameras.json"] = text("[]");
    t.files[regions + "cover.json"] = text(R"({"cover":1})");
    for (const char* f : {"blacklist.json", "parts.json", "jobs.json", "daily-challenges.json", "waterroutes.json",
                          "boat-outings.json"})
        t.files[std::string("/data/") + f] = text(std::string(R"({"file":")") + f + "\"}");
    // Only the shared radio document: a region without its own falls back to it.
    t.files["/engine/radio.json"] = text(R"({"stations":[]})");
    t.files["/engine/traffic-reactions.json"] = text("{}");
    t.files["/audio/traffic/voices.json"] = text("{}");
    return t;
}

ContentTree national_content_tree(const NationalTreeOptions& o) {
    ContentTree t;
    const std::string root = "/nl/";
    t.files[root + "root.json"] = text(R"({"version":")" + o.publication + R"(","roofs":{"schema":1,"base":"roofs/"}})");
    auto index = national_index_document(o.tiles_per_side);
    // The national index carries its shared store description beside the world index members.
    std::string idx(index.begin(), index.end());
    idx.pop_back();
    idx += R"(,"content_hash":"n1","shared_hash":")" + o.shared_hash + R"(","shared":{"files":["maps.json"]}})";
    t.files[root + "index.json"] = text(idx);
    t.files[root + "palette.dvb.gz"] = data::gzip_to_vec(world_document(o.textures, "nl", "nl-utrecht/",
                                                                     {"landscape/crop", "landscape/soil",
                                                                      "landscape/flowers", "landscape/furrows-normal"}), 6);
    t.files[root + "vehicles/index.json"] = text(vehicles_index("national/"));
    t.files[root + "shared/v/" + o.shared_hash + "/maps.json"] =
        text(R"({"provinces":[{"id":"nl-utrecht","hash":"u7"},{"id":"nl-zeeland"}]})");
    t.files[root + "logic.json"] = national_logic_document(o.tiles_per_side);
    t.files[root + "config.json"] = text(R"({"spawn":[)" + std::to_string(o.spawn_x) + "," + std::to_string(o.spawn_z) + "]}");
    for (int i = 0; i < o.textures; ++i)
        t.files[root + "nl-utrecht/textures/tex" + std::to_string(i) + ".webp"] =
            filler("ntex" + std::to_string(i), 2000 + 10 * i);  // listed before the folder hashes are known
    const int lo = -(o.tiles_per_side / 2);
    for (int x = lo; x < lo + o.tiles_per_side; ++x)
        for (int z = lo; z < lo + o.tiles_per_side; ++z)
            t.files[root + "logic/nl-utrecht/" + std::to_string(x) + "_" + std::to_string(z) + ".dvl.gz"] =
                filler("logic", 300);
    for (const char* f : {"speed-cameras.json", "police-plan.json"}) t.files[root + f] = text("[]");
    // The vehicle fleet: only the second root is published.
    const std::string fleet = "/data/baked/velmar/";
    const std::string fidx = R"({"content_hash_v2":")" + o.fleet_hash + R"(","shared_hash_v2":")" + o.shared_hash +
                             R"(","shared":{"files":["vehicles/shared.glb"],"prefixes":["people/"]}})";
    t.files[fleet + "index.json"] = text(fidx);
    t.files[fleet + "v/" + o.fleet_hash + "/index.json"] = text(fidx);
    t.files[fleet + "v/" + o.fleet_hash + "/world.dvb.gz"] = data::gzip_to_vec(world_document(2, "fleet"), 6);
    t.files[fleet + "v/" + o.fleet_hash + "/vehicles/index.json"] = text(vehicles_index("fleet/"));
    for (const char* f : {"blacklist.json", "parts.json", "jobs.json", "daily-challenges.json", "waterroutes.json",
                          "boat-outings.json"})
        t.files[std::string("/data/") + f] = text("{}");
    t.files["/engine/radio.json"] = text(R"({"stations":[]})");
    t.files["/engine/traffic-reactions.json"] = text("{}");
    t.files["/audio/traffic/voices.json"] = text("{}");
    return t;
}

void write_content_tree(const ContentTree& tree, const std::filesystem::path& root) {
    for (const auto& [path, bytes] : tree.files) {
        const auto file = root / std::filesystem::path(path).relative_path();
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace dv::testkit
