#include "testkit/render_content.hpp"

#include "testkit/dvb_writer.hpp"

namespace dv::testkit {

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> world_doc(const std::string& region, const std::vector<std::string>& materials) {
    std::string mats;
    for (std::size_t i = 0; i < materials.size(); ++i) {
        if (i) mats += ",";
        mats += R"({"recipe":"m)" + std::to_string(i) + R"(","params":)" + materials[i] + "}";
    }
    const std::string header = R"({"buffers":[],"doc":{"magic":"DVBW","version":1,"region":")" + region +
                               R"(","chunk_size":1000,"materials":[)" + mats + R"(],"textures":{}}})";
    return dvb_file("DVB1", header, {});
}

std::string chunk(const std::string& key) {
    return R"({"key":")" + key + R"(","file":"chunks/)" + key + R"(.dvb.gz","bytes":10,"cell":[0,0,1000,1000],"bounds":[0,0,1000,1000]})";
}

}  // namespace

std::map<std::string, std::vector<std::uint8_t>> render_content(const RenderContentOptions& o) {
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::string index = R"({"magic":"DVBI","version":3,"region":")" + o.region +
                        R"(","chunk_size":1000,"world":"world.dvb","chunks":[)" + chunk("full_a") + "," +
                        chunk("full_b") + "]";
    if (o.render_chunks) index += R"(,"render_chunks":[)" + chunk("render_a") + "]";
    if (!o.stream.empty()) index += R"(,"stream":)" + o.stream;
    index += "}";
    files["index.json"] = bytes(index);
    if (o.world) files["world.dvb"] = world_doc(o.region, o.materials);
    if (o.fleet) {
        files["fleet-world.dvb.gz"] = world_doc("fleet", {R"({"name":"car_paint","kind":"CarPaint"})"});
        if (o.fleet_index)
            files["vehicles/index.json"] = bytes(
                R"({"version":1,"paints":[1,2],"types":{"hatch":{"file":"vehicles/hatch.glb","kind":"car","spec":{"mass":900}}}})");
    }
    if (o.look) files["look.json"] = bytes(*o.look);
    return files;
}

}  // namespace dv::testkit
