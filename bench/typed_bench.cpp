// Reading a large map chunk document into records: from plain JSON text, and from a typed document
// whose number lists travel as binary arrays; nlohmann's DOM parse of the same text alongside, and
// RapidJSON and simdjson On-Demand reading the text into the same records.
#include "dv-data/typed_map.hpp"
#include "testkit/typed_doc.hpp"

#include <benchmark/benchmark.h>
#include <simdjson.h>

// Debian's RapidJSON 1.1.0 assigns to a const member in a template that clang 19 rejects unused.
#if defined(__clang__) && __clang_major__ >= 19
#define DV_BENCH_RAPIDJSON 0
#else
#define DV_BENCH_RAPIDJSON 1
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#endif

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace {

constexpr int kRoads = 20000;

const std::string& map_text() {
    static const std::string text = dv::testkit::map_document_text(kRoads);
    return text;
}

// ---- The same records read with RapidJSON (DOM, then walked) and simdjson On-Demand ----
// Both fill dv::data::MapData with the members the fixture carries, skip members they do not know,
// and report a wrong type or a bad text as an error, as ours does. Neither words the error with a
// line and column, nor checks duplicate keys: ours does both, so these are the easier task.

using dv::data::Area;
using dv::data::Building;
using dv::data::Hump;
using dv::data::MapData;
using dv::data::Poi;
using dv::data::Region;
using dv::data::Road;

#if DV_BENCH_RAPIDJSON
namespace rj {

using Value = rapidjson::Value;

struct Bad {};

double num(const Value& v) {
    if (!v.IsNumber()) throw Bad{};
    return v.GetDouble();
}
std::uint32_t u32(const Value& v) {
    if (!v.IsUint()) throw Bad{};
    return v.GetUint();
}
std::uint8_t u8(const Value& v) {
    const auto n = u32(v);
    if (n > 255) throw Bad{};
    return static_cast<std::uint8_t>(n);
}
std::string text(const Value& v) {
    if (!v.IsString()) throw Bad{};
    return {v.GetString(), v.GetStringLength()};
}
const Value::ConstArray array(const Value& v) {
    if (!v.IsArray()) throw Bad{};
    return v.GetArray();
}
const Value::ConstObject object(const Value& v) {
    if (!v.IsObject()) throw Bad{};
    return v.GetObject();
}
template <class T>
std::vector<T> numbers(const Value& v) {
    const auto a = array(v);
    std::vector<T> out;
    out.reserve(a.Size());
    for (const auto& e : a) {
        if constexpr (std::is_same_v<T, std::uint32_t>) out.push_back(u32(e));
        else out.push_back(static_cast<T>(num(e)));
    }
    return out;
}
template <std::size_t N>
std::array<double, N> fixed(const Value& v) {
    const auto a = array(v);
    if (a.Size() != N) throw Bad{};
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = num(a[static_cast<rapidjson::SizeType>(i)]);
    return out;
}
std::string_view key(const Value& k) { return {k.GetString(), k.GetStringLength()}; }

dv::core::Json json(const Value& v) {
    switch (v.GetType()) {
        case rapidjson::kNullType: return nullptr;
        case rapidjson::kFalseType: return false;
        case rapidjson::kTrueType: return true;
        case rapidjson::kStringType: return text(v);
        case rapidjson::kNumberType:
            if (v.IsUint64()) return v.GetUint64();
            if (v.IsInt64()) return v.GetInt64();
            return v.GetDouble();
        case rapidjson::kArrayType: {
            auto out = dv::core::Json::array();
            for (const auto& e : v.GetArray()) out.push_back(json(e));
            return out;
        }
        case rapidjson::kObjectType: {
            auto out = dv::core::Json::object();
            for (const auto& m : v.GetObject()) out[std::string(key(m.name))] = json(m.value);
            return out;
        }
    }
    return nullptr;
}

Road road(const Value& v) {
    Road r;
    for (const auto& m : object(v)) {
        const auto k = key(m.name);
        if (k == "c") r.c = text(m.value);
        else if (k == "w") r.w = num(m.value);
        else if (k == "n") r.n = numbers<std::uint32_t>(m.value);
        else if (k == "name") r.name = text(m.value);
        else if (k == "ms") r.ms = num(m.value);
        else if (k == "o") r.o = u8(m.value);
        else if (k == "sf") r.sf = text(m.value);
        else if (k == "b") r.b = u8(m.value);
    }
    return r;
}

Building building(const Value& v) {
    Building b;
    for (const auto& m : object(v)) {
        const auto k = key(m.name);
        if (k == "p") b.p = numbers<float>(m.value);
        else if (k == "id") b.id = u32(m.value);
        else if (k == "h") b.h = num(m.value);
        else if (k == "k") b.k = text(m.value);
        else if (k == "t") b.t = text(m.value);
        else if (k == "cx") b.cx = num(m.value);
        else if (k == "cz") b.cz = num(m.value);
        else if (k == "seg0") b.seg0 = u32(m.value);
        else if (k == "segN") b.segN = u32(m.value);
        else if (k == "gh") b.gh = u32(m.value) != 0;
    }
    return b;
}

Area area(const Value& v) {
    Area a;
    for (const auto& m : object(v)) {
        const auto k = key(m.name);
        if (k == "k") a.k = text(m.value);
        else if (k == "p") a.p = numbers<double>(m.value);
        else if (k == "h")
            for (const auto& hole : array(m.value)) a.h.push_back(numbers<double>(hole));
        else if (k == "id") a.id = u32(m.value);
    }
    return a;
}

Hump hump(const Value& v) {
    const auto a = array(v);
    if (a.Size() < 10) throw Bad{};
    Hump h;
    h.x = num(a[0]), h.z = num(a[1]), h.y = num(a[2]), h.dx = num(a[3]), h.dz = num(a[4]);
    h.hw = num(a[5]), h.l = num(a[6]), h.h = num(a[7]), h.k = u8(a[8]), h.v = num(a[9]);
    return h;
}

dv::Result<MapData> read(std::string_view in) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(in.data(), in.size());
    if (doc.HasParseError()) return std::unexpected(std::string("rapidjson: ") + GetParseError_En(doc.GetParseError()));
    try {
        MapData map;
        for (const auto& m : object(doc)) {
            const auto k = key(m.name);
            const auto& v = m.value;
            if (k == "attribution") map.attribution = text(v);
            else if (k == "origin") map.origin = fixed<2>(v);
            else if (k == "bounds") map.bounds = fixed<4>(v);
            else if (k == "nodes") map.nodes = numbers<double>(v);
            else if (k == "roads") {
                map.roads.reserve(array(v).Size());
                for (const auto& e : array(v)) map.roads.push_back(road(e));
            } else if (k == "buildings") {
                map.buildings.reserve(array(v).Size());
                for (const auto& e : array(v)) map.buildings.push_back(building(e));
            } else if (k == "areas") {
                map.areas.reserve(array(v).Size());
                for (const auto& e : array(v)) map.areas.push_back(area(e));
            } else if (k == "pois") {
                for (const auto& e : array(v)) {
                    const auto o = object(e);
                    Poi p;
                    for (const auto& f : o) {
                        const auto fk = key(f.name);
                        if (fk == "name") p.name = text(f.value);
                        else if (fk == "type") p.type = text(f.value);
                        else if (fk == "p") p.p = fixed<2>(f.value);
                    }
                    map.pois.push_back(std::move(p));
                }
            } else if (k == "humps") {
                for (const auto& e : array(v)) map.humps.push_back(hump(e));
            } else if (k == "region") {
                Region r;
                for (const auto& f : object(v)) {
                    const auto fk = key(f.name);
                    if (fk == "id") r.id = text(f.value);
                    else if (fk == "features")
                        for (const auto& s : array(f.value)) r.features.push_back(text(s));
                    else r.extra.emplace(std::string(fk), json(f.value));
                }
                map.region = std::move(r);
            } else if (k == "buildingDensity") {
                for (const auto& e : array(v)) {
                    const auto pair = array(e);
                    if (pair.Size() != 2) throw Bad{};
                    map.buildingDensity.emplace_back(text(pair[0]), num(pair[1]));
                }
            } else if (k == "activities") {
                for (const auto& e : array(v)) map.activities.push_back(json(e));
            }
        }
        return map;
    } catch (Bad) {
        return std::unexpected(std::string("rapidjson: wrong type"));
    }
}

}  // namespace rj
#endif

namespace sj {

namespace od = simdjson::ondemand;

// Every accessor throws simdjson_error on a bad text or a wrong type; `read` turns it into an error.
double num(od::value v) { return v.get_double(); }
std::uint32_t u32(od::value v) {
    const std::uint64_t n = v.get_uint64();
    if (n > UINT32_MAX) throw simdjson::simdjson_error(simdjson::NUMBER_OUT_OF_RANGE);
    return static_cast<std::uint32_t>(n);
}
std::uint8_t u8(od::value v) {
    const auto n = u32(v);
    if (n > 255) throw simdjson::simdjson_error(simdjson::NUMBER_OUT_OF_RANGE);
    return static_cast<std::uint8_t>(n);
}
std::string text(od::value v) { return std::string(std::string_view(v.get_string())); }
template <class T>
std::vector<T> numbers(od::value v) {
    std::vector<T> out;
    for (auto e : v.get_array()) {
        if constexpr (std::is_same_v<T, std::uint32_t>) out.push_back(u32(e.value()));
        else out.push_back(static_cast<T>(e.get_double().value()));
    }
    return out;
}
template <std::size_t N>
std::array<double, N> fixed(od::value v) {
    std::array<double, N> out{};
    std::size_t i = 0;
    for (auto e : v.get_array()) {
        if (i == N) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
        out[i++] = e.get_double();
    }
    if (i != N) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
    return out;
}

dv::core::Json json(od::value v) {
    switch (v.type()) {
        case od::json_type::null:
            if (!v.is_null()) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
            return nullptr;
        case od::json_type::boolean: return bool(v.get_bool());
        case od::json_type::string: return text(v);
        case od::json_type::number: {
            od::number n = v.get_number();
            if (n.is_uint64()) return n.get_uint64();
            if (n.is_int64()) return n.get_int64();
            return n.get_double();
        }
        case od::json_type::array: {
            auto out = dv::core::Json::array();
            for (auto e : v.get_array()) out.push_back(json(e.value()));
            return out;
        }
        case od::json_type::object: {
            auto out = dv::core::Json::object();
            for (auto f : v.get_object()) {
                std::string k(std::string_view(f.unescaped_key()));
                out[std::move(k)] = json(f.value());
            }
            return out;
        }
    }
    return nullptr;
}

Road road(od::value v) {
    Road r;
    for (auto f : v.get_object()) {
        const std::string_view k = f.unescaped_key();
        if (k == "c") r.c = text(f.value());
        else if (k == "w") r.w = num(f.value());
        else if (k == "n") r.n = numbers<std::uint32_t>(f.value());
        else if (k == "name") r.name = text(f.value());
        else if (k == "ms") r.ms = num(f.value());
        else if (k == "o") r.o = u8(f.value());
        else if (k == "sf") r.sf = text(f.value());
        else if (k == "b") r.b = u8(f.value());
    }
    return r;
}

Building building(od::value v) {
    Building b;
    for (auto f : v.get_object()) {
        const std::string_view k = f.unescaped_key();
        if (k == "p") b.p = numbers<float>(f.value());
        else if (k == "id") b.id = u32(f.value());
        else if (k == "h") b.h = num(f.value());
        else if (k == "k") b.k = text(f.value());
        else if (k == "t") b.t = text(f.value());
        else if (k == "cx") b.cx = num(f.value());
        else if (k == "cz") b.cz = num(f.value());
        else if (k == "seg0") b.seg0 = u32(f.value());
        else if (k == "segN") b.segN = u32(f.value());
        else if (k == "gh") b.gh = u32(f.value()) != 0;
    }
    return b;
}

Area area(od::value v) {
    Area a;
    for (auto f : v.get_object()) {
        const std::string_view k = f.unescaped_key();
        if (k == "k") a.k = text(f.value());
        else if (k == "p") a.p = numbers<double>(f.value());
        else if (k == "h")
            for (auto hole : f.value().get_array()) a.h.push_back(numbers<double>(hole.value()));
        else if (k == "id") a.id = u32(f.value());
    }
    return a;
}

Hump hump(od::value v) {
    std::array<double, 10> n{};
    std::size_t i = 0;
    for (auto e : v.get_array()) {
        if (i == n.size()) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
        n[i++] = e.get_double();
    }
    if (i != n.size()) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
    return {n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], static_cast<std::uint8_t>(n[8]), n[9], {}};
}

dv::Result<MapData> read(od::parser& parser, const simdjson::padded_string& in) {
    try {
        MapData map;
        od::document doc = parser.iterate(in);
        for (auto f : doc.get_object()) {
            const std::string_view k = f.unescaped_key();
            od::value v = f.value();
            if (k == "attribution") map.attribution = text(v);
            else if (k == "origin") map.origin = fixed<2>(v);
            else if (k == "bounds") map.bounds = fixed<4>(v);
            else if (k == "nodes") map.nodes = numbers<double>(v);
            else if (k == "roads")
                for (auto e : v.get_array()) map.roads.push_back(road(e.value()));
            else if (k == "buildings")
                for (auto e : v.get_array()) map.buildings.push_back(building(e.value()));
            else if (k == "areas")
                for (auto e : v.get_array()) map.areas.push_back(area(e.value()));
            else if (k == "pois")
                for (auto e : v.get_array()) {
                    Poi p;
                    for (auto g : e.get_object()) {
                        const std::string_view gk = g.unescaped_key();
                        if (gk == "name") p.name = text(g.value());
                        else if (gk == "type") p.type = text(g.value());
                        else if (gk == "p") p.p = fixed<2>(g.value());
                    }
                    map.pois.push_back(std::move(p));
                }
            else if (k == "humps")
                for (auto e : v.get_array()) map.humps.push_back(hump(e.value()));
            else if (k == "region") {
                Region r;
                for (auto g : v.get_object()) {
                    const std::string_view gk = g.unescaped_key();
                    if (gk == "id") r.id = text(g.value());
                    else if (gk == "features")
                        for (auto s : g.value().get_array()) r.features.push_back(text(s.value()));
                    else r.extra.emplace(std::string(gk), json(g.value()));
                }
                map.region = std::move(r);
            } else if (k == "buildingDensity")
                for (auto e : v.get_array()) {
                    std::string name;
                    double d = 0.0;
                    int i = 0;
                    for (auto part : e.get_array()) {
                        if (i == 0) name = text(part.value());
                        else if (i == 1) d = part.get_double();
                        else throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
                        ++i;
                    }
                    if (i != 2) throw simdjson::simdjson_error(simdjson::INCORRECT_TYPE);
                    map.buildingDensity.emplace_back(std::move(name), d);
                }
            else if (k == "activities")
                for (auto e : v.get_array()) map.activities.push_back(json(e.value()));
        }
        // Past the root value the document reports no location; anything else is trailing text.
        if (!doc.current_location().error()) throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
        return map;
    } catch (const simdjson::simdjson_error& e) {
        return std::unexpected(std::string("simdjson: ") + e.what());
    }
}

}  // namespace sj

// The readers above must fill the same records as ours, or the comparison means nothing.
bool same_records(const MapData& a, const MapData& b) {
    const auto road_key = [](const Road& r) { return std::tie(r.c, r.w, r.n, r.name, r.ms, r.o, r.sf, r.b); };
    const auto building_key = [](const Building& x) {
        return std::tie(x.p, x.id, x.h, x.k, x.t, x.cx, x.cz, x.seg0, x.segN, x.gh);
    };
    const auto area_key = [](const Area& x) { return std::tie(x.k, x.p, x.h, x.id); };
    const auto poi_key = [](const Poi& x) { return std::tie(x.name, x.type, x.p); };
    const auto hump_key = [](const Hump& x) { return std::tie(x.x, x.z, x.y, x.dx, x.dz, x.hw, x.l, x.h, x.k, x.v); };
    const auto all = [](const auto& xs, const auto& ys, auto key) {
        return std::ranges::equal(xs, ys, [&](const auto& x, const auto& y) { return key(x) == key(y); });
    };
    return a.attribution == b.attribution && a.origin == b.origin && a.bounds == b.bounds && a.nodes == b.nodes &&
           all(a.roads, b.roads, road_key) && all(a.buildings, b.buildings, building_key) &&
           all(a.areas, b.areas, area_key) && all(a.pois, b.pois, poi_key) && all(a.humps, b.humps, hump_key) &&
           a.region.has_value() == b.region.has_value() &&
           (!a.region || (a.region->id == b.region->id && a.region->features == b.region->features)) &&
           a.buildingDensity == b.buildingDensity && a.activities == b.activities;
}

void BM_MapDataFromText(benchmark::State& state) {
    const auto& text = map_text();
    for (auto _ : state) {
        auto map = dv::data::read_map_data_text(text);
        if (!map) state.SkipWithError(map.error().c_str());
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MapDataFromText)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseText(benchmark::State& state) {
    const auto& text = map_text();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseText)->Unit(benchmark::kMillisecond);

// Fails the benchmark unless the reference reader gave the records ours gives.
bool check_same(benchmark::State& state, const dv::Result<MapData>& theirs) {
    static const auto ours = dv::data::read_map_data_text(map_text());
    if (!ours || !theirs) {
        state.SkipWithError((!ours ? ours.error() : theirs.error()).c_str());
        return false;
    }
    if (!same_records(*ours, *theirs)) {
        state.SkipWithError("the reference reader's records differ from ours");
        return false;
    }
    return true;
}

#if DV_BENCH_RAPIDJSON
void BM_MapDataRapidJson(benchmark::State& state) {
    const auto& text = map_text();
    if (!check_same(state, rj::read(text))) return;
    for (auto _ : state) {
        auto map = rj::read(text);
        if (!map) state.SkipWithError(map.error().c_str());
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MapDataRapidJson)->Unit(benchmark::kMillisecond);
#endif

// simdjson wants its padding after the text; the padded copy is made once, outside the timing, and
// the parser is reused as its documentation advises.
void BM_MapDataSimdjsonOnDemand(benchmark::State& state) {
    const simdjson::padded_string text(map_text());
    simdjson::ondemand::parser parser;
    if (!check_same(state, sj::read(parser, text))) return;
    for (auto _ : state) {
        auto map = sj::read(parser, text);
        if (!map) state.SkipWithError(map.error().c_str());
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MapDataSimdjsonOnDemand)->Unit(benchmark::kMillisecond);

// The typed document's tree is parsed once; each iteration reads the records out of it, sharing
// the arrays (the pack path).
void BM_MapDataFromTypedDocument(benchmark::State& state) {
    const auto doc = dv::testkit::map_document_typed(kRoads);
    for (auto _ : state) {
        auto map = dv::data::read_map_data_shared(doc);
        if (!map) state.SkipWithError(map.error().c_str());
        benchmark::DoNotOptimize(map);
    }
    // Throughput counted against the text the typed header would have been read from.
    const auto header = dv::core::json_text(doc.doc);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header.size()));
}
BENCHMARK(BM_MapDataFromTypedDocument)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseTypedHeader(benchmark::State& state) {
    const auto header = dv::core::json_text(dv::testkit::map_document_typed(kRoads).doc);
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(header));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * header.size()));
}
BENCHMARK(BM_NlohmannParseTypedHeader)->Unit(benchmark::kMillisecond);

}  // namespace
