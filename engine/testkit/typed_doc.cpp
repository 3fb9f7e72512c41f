#include "testkit/typed_doc.hpp"

#include "dv-data/typed_json.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dv::testkit {

data::TypedDocument typed_document(std::string_view json, std::vector<data::TypedArray> arrays) {
    auto doc = data::parse_json_value(json);
    if (!doc) {
        std::fprintf(stderr, "typed_document: %s\n", doc.error().c_str());
        std::abort();
    }
    auto list = std::make_shared<data::TypedArrayList>();
    for (auto& a : arrays)
        list->push_back({std::make_shared<const data::TypedArray>(std::move(a)), 1, false});
    return {std::move(*doc), std::move(list)};
}

namespace {

// One generator for both encodings: `emit_list` writes a number list inline or as a reference.
template <class EmitNodes, class EmitRoadNodes, class EmitOutline>
std::string map_text(int roads, EmitNodes nodes, EmitRoadNodes road_nodes, EmitOutline outline) {
    std::string s;
    s.reserve(static_cast<std::size_t>(roads) * 700);
    s += R"({"attribution":"fixture","origin":[52.1,5.2],"bounds":[0,0,4000,4000],"nodes":)";
    s += nodes();
    s += R"(,"roads":[)";
    for (int r = 0; r < roads; ++r) {
        if (r) s += ',';
        s += R"({"c":"residential","w":6.5,"n":)";
        s += road_nodes(r);
        s += R"(,"name":"Dorpsstraat )" + std::to_string(r) + R"(","ms":30,"o":0,"sf":"a","b":0})";
    }
    s += R"(],"buildings":[)";
    for (int b = 0; b < roads; ++b) {
        if (b) s += ',';
        s += R"({"p":)";
        s += outline(2 * b);
        s += R"(,"id":)" + std::to_string(b) +
             R"(,"h":9.5,"k":"house","t":"terrace","cx":)" + std::to_string(b % 4000) +
             R"(.25,"cz":12.5,"seg0":3,"segN":4,"gh":0,"unknownKey":{"a":[1,2,{"b":null}]}})";
    }
    s += R"(],"areas":[)";
    for (int a = 0; a < roads; ++a) {
        if (a) s += ',';
        s += R"({"k":"grass","p":)";
        s += outline(2 * a + 1);
        s += R"(,"h":[],"id":)" + std::to_string(a) + "}";
    }
    s += R"(],"pois":[{"name":"Station","type":"station","p":[10.5,20.25]}],)"
         R"("humps":[[1,2,0,1,0,3,4,0.1,1,15]],"region":{"id":"nl","features":["markt-stalls"]},)"
         R"("buildingDensity":[["urban",0.8]],"activities":[{"id":"a1","kind":"race"}]})";
    return s;
}

std::string inline_numbers(int count, int seed) {
    std::string s = "[";
    for (int i = 0; i < count; ++i) {
        if (i) s += ',';
        s += std::to_string((seed * 37 + i * 11) % 4000);
        s += '.';
        s += std::to_string((seed + i) % 100);
    }
    s += ']';
    return s;
}

std::string ref(int index) { return R"({"$":)" + std::to_string(index) + "}"; }

}  // namespace

std::string map_document_text(int roads) {
    return map_text(
        roads, [&] { return inline_numbers(roads * 16, 1); },
        [](int r) {
            std::string s = "[";
            for (int i = 0; i < 8; ++i) {
                if (i) s += ',';
                s += std::to_string(r * 8 + i);
            }
            return s + "]";
        },
        [](int k) { return inline_numbers(10, k); });
}

data::TypedDocument map_document_typed(int roads) {
    std::vector<data::TypedArray> arrays;
    std::vector<double> nodes(static_cast<std::size_t>(roads) * 16);
    for (std::size_t i = 0; i < nodes.size(); ++i) nodes[i] = static_cast<double>((37 + i * 11) % 4000) + 0.5;
    arrays.push_back({std::move(nodes)});
    std::string text = map_text(
        roads, [] { return ref(0); },
        [&](int r) {
            std::vector<std::uint32_t> n(8);
            for (std::uint32_t i = 0; i < 8; ++i) n[i] = static_cast<std::uint32_t>(r) * 8 + i;
            arrays.push_back({std::move(n)});
            return ref(static_cast<int>(arrays.size()) - 1);
        },
        [&](int k) {
            std::vector<float> p(10);
            for (int i = 0; i < 10; ++i) p[static_cast<std::size_t>(i)] = static_cast<float>((k * 37 + i * 11) % 4000);
            arrays.push_back({std::move(p)});
            return ref(static_cast<int>(arrays.size()) - 1);
        });
    return typed_document(text, std::move(arrays));
}

}  // namespace dv::testkit
