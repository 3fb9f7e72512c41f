#pragma once
// The map chunk document `MapData` and every record it nests (roads, areas, buildings, the region
// definition with its settings, and the small element records), declared once for plain JSON text
// and typed documents alike.
#include "dv-data/asset_error.hpp"
#include "dv-data/typed_read.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace dv::data {

using OptText = std::optional<std::string>;
using OptF64 = std::optional<double>;
using Point2 = std::array<double, 2>;

struct Place {
    std::string name;
    std::string kind;
    Point2 p{};
};

struct Dike {
    std::vector<double> p;
};

struct Harbour {
    std::string name;
    OptText kind;
    OptText village;
    Point2 p{};
    OptF64 area;
};

struct Waterway {
    std::vector<double> p;
    double w = 0.0;
};

struct Poi {
    std::string name;
    std::string type;
    Point2 p{};
};

struct Shop {
    std::string type;
    Point2 p{};
    std::uint8_t pal = 0;
    float a = 0.0f;
};

struct Feature {
    std::string t;
    std::vector<double> line;
    std::vector<double> p;
    OptText name;
};

struct Landmark {
    std::string k;
    std::int32_t i = 0;
    OptText type;
    OptText name;
    double x = 0.0;
    double z = 0.0;
    OptF64 h, r, a, y;
    OptText style;
    OptF64 s, ridge, rot, cx, cz;
    std::vector<double> p;
};

struct Hump {
    double x = 0, z = 0, y = 0, dx = 0, dz = 0, hw = 0, l = 0, h = 0;
    std::uint8_t k = 0;
    double v = 0;
    std::vector<double> o;
};

struct BridgeSurface {
    bool measured = false;
    std::vector<std::uint32_t> ids;
    std::vector<std::uint64_t> node_k;
    std::vector<double> x;
    std::vector<double> z;
    std::vector<float> h;
    std::vector<float> bottom;
    double max_clear = 0.0;
    std::array<Point2, 2> ends{};
};

struct WaterExit {
    double x = 0, z = 0, road_x = 0, road_z = 0;
    std::string kind;
};

struct WasteSite {
    std::string type;
    Point2 p{};
    std::int64_t id = 0;
    std::uint8_t f = 0;
};

struct SpeedRules {
    OptF64 urban;
    OptF64 rural;
};

struct SandConfig {
    double grip = 0.0;
    double drag = 0.0;
};

struct StreetCyclists {
    std::uint64_t lines = 0;
    double reach = 0.0;
};

struct CrowdConfig {
    std::optional<std::uint64_t> extraRiders;
    std::optional<StreetCyclists> streetCyclists;
    bool parkedCars = false;
};

struct PlateStyle {
    std::string style = "nl-sidecode";
    std::string pattern = "LL-DDD-L";
};

struct SpeedLimits {
    double urban = 50.0;
    double residential = 30.0;
    double rural = 80.0;
    double motorway = 100.0;
    double motorwayMax = 130.0;
};

struct RegionProfile {
    std::string country = "NL";
    std::string voiceLang = "nl";
    std::string drivingSide = "right";
    PlateStyle plate;
    SpeedLimits speedLimits;
    std::string policeStyle = "nl";
    std::string currency = "EUR";
    std::string timezone = "Europe/Amsterdam";
};

struct Region {
    OptText id;
    OptText name;
    OptF64 chunkSize;
    std::optional<SandConfig> sand;
    std::optional<Point2> spawn;
    std::optional<SpeedRules> speedRules;
    OptText country;
    std::optional<RegionProfile> profile;
    std::optional<CrowdConfig> crowd;
    OptF64 spawnApproach;
    OptF64 spawnHeading;
    std::vector<std::string> features;
    OptF64 coreLandArea;
    OptF64 viewRadius;
    std::map<std::string, core::Json> extra;  // every member the record does not declare
};

struct Road {
    std::string c;
    double w = 0.0;
    std::vector<std::uint32_t> n;
    OptText name;
    OptF64 ms;
    std::vector<std::uint32_t> blocked;
    std::uint8_t o = 0;
    OptText sf;
    OptText nr;
    std::uint8_t b = 0;
    std::uint8_t ln = 0;
    std::uint8_t tunnel = 0;
    std::uint8_t tn = 0;
    std::optional<std::vector<std::optional<double>>> bp;
    std::uint8_t mv = 0;
    std::optional<std::int32_t> ly;
    OptF64 mh;
};

struct Area {
    std::string k;
    std::vector<double> p;
    std::vector<std::vector<double>> h;
    OptText name;
    OptText w;
    std::optional<std::uint32_t> id;
};

struct Building {
    std::vector<float> p;
    std::uint32_t id = 0;
    OptF64 h, r, s;
    OptText n, k, t;
    OptF64 y, rc;
    OptText u;
    OptF64 hr, hm;
    OptText rf;
    OptF64 hz;
    double cx = 0.0;
    double cz = 0.0;
    OptText sturdy;
    std::optional<std::uint32_t> seg0;
    std::optional<std::uint32_t> segN;
    OptText poi, civic, x;
    std::optional<std::vector<double>> canopy;
    OptF64 area, gen;
    OptText bk, drawn;
    bool gh = false;
};

struct MapData {
    std::string attribution;
    Point2 origin{};
    std::array<double, 4> bounds{};
    std::optional<std::array<double, 4>> detail;
    std::vector<std::vector<double>> land;
    std::vector<Place> places;
    std::vector<Dike> dikes;
    std::vector<Harbour> harbours;
    std::vector<double> nodes;
    std::vector<Road> roads;
    std::vector<Building> buildings;
    std::vector<Area> areas;
    std::vector<Waterway> waterways;
    std::vector<Poi> pois;
    std::vector<Shop> shops;
    std::vector<Feature> features;
    std::vector<Landmark> landmarks;
    std::optional<core::Json> roadinfo;
    bool chunked = false;
    std::vector<core::Json> activities;
    std::optional<core::Json> policeStationPlot;
    std::optional<core::Json> demolitionPlan;
    std::vector<std::tuple<std::string, double>> buildingDensity;
    std::uint32_t circleCount = 0;
    std::uint32_t segmentCount = 0;
    std::vector<std::vector<double>> cycleRoutes;
    std::optional<Region> region;
    std::vector<Hump> humps;
    std::vector<BridgeSurface> bridgeSurfaces;
    std::vector<WaterExit> waterExits;
    std::vector<WasteSite> waste;
};

// ---- declarations ----

template <>
struct RecordDecl<Place> {
    static constexpr std::string_view name = "Place";
    static constexpr auto fields = std::tuple{field("name", &Place::name, Required),
                                              field("kind", &Place::kind, Required),
                                              field("p", &Place::p, Required)};
};

template <>
struct RecordDecl<Dike> {
    static constexpr std::string_view name = "Dike";
    static constexpr auto fields = std::tuple{field<F64CopyListKind>("p", &Dike::p)};
};

template <>
struct RecordDecl<Harbour> {
    static constexpr std::string_view name = "Harbour";
    static constexpr auto fields = std::tuple{
        field("name", &Harbour::name, Required), field("kind", &Harbour::kind),
        field("village", &Harbour::village), field("p", &Harbour::p, Required), field("area", &Harbour::area)};
};

template <>
struct RecordDecl<Waterway> {
    static constexpr std::string_view name = "Waterway";
    static constexpr auto fields =
        std::tuple{field<F64CopyListKind>("p", &Waterway::p), field("w", &Waterway::w)};
};

template <>
struct RecordDecl<Poi> {
    static constexpr std::string_view name = "Poi";
    static constexpr auto fields = std::tuple{field("name", &Poi::name, Required),
                                              field("type", &Poi::type, Required),
                                              field("p", &Poi::p, Required)};
};

template <>
struct RecordDecl<Shop> {
    static constexpr std::string_view name = "Shop";
    static constexpr auto fields = std::tuple{field("type", &Shop::type, Required), field("p", &Shop::p, Required),
                                              field("pal", &Shop::pal), field("a", &Shop::a)};
};

template <>
struct RecordDecl<Feature> {
    static constexpr std::string_view name = "Feature";
    static constexpr auto fields =
        std::tuple{field("t", &Feature::t, Required), field<F64CopyListKind>("line", &Feature::line),
                   field<F64CopyListKind>("p", &Feature::p), field("name", &Feature::name)};
};

template <>
struct RecordDecl<Landmark> {
    using L = Landmark;
    static constexpr std::string_view name = "Landmark";
    static constexpr auto fields = std::tuple{
        field("k", &L::k, Required), field("i", &L::i),         field("type", &L::type),
        field("name", &L::name),     field("x", &L::x),         field("z", &L::z),
        field("h", &L::h),           field("r", &L::r),         field("a", &L::a),
        field("y", &L::y),           field("style", &L::style), field("s", &L::s),
        field("ridge", &L::ridge),   field("rot", &L::rot),     field("cx", &L::cx),
        field("cz", &L::cz),         field<F64CopyListKind>("p", &L::p)};
};

template <>
struct RecordDecl<Hump> {
    static constexpr std::string_view name = "Hump";
    static constexpr auto fields = std::tuple{
        field("x", &Hump::x, Required),   field("z", &Hump::z, Required), field("y", &Hump::y),
        field("dx", &Hump::dx, Required), field("dz", &Hump::dz, Required), field("hw", &Hump::hw, Required),
        field("l", &Hump::l, Required),   field("h", &Hump::h, Required), field("k", &Hump::k, Required),
        field("v", &Hump::v, Required),   field("o", &Hump::o)};
};

template <>
struct RecordDecl<BridgeSurface> {
    using B = BridgeSurface;
    static constexpr std::string_view name = "BridgeSurface";
    static constexpr auto fields = std::tuple{
        field("measured", &B::measured), field("ids", &B::ids, Required), field("node_k", &B::node_k),
        field("x", &B::x, Required),     field("z", &B::z, Required),     field("h", &B::h, Required),
        field("bottom", &B::bottom, Required), field("max_clear", &B::max_clear, Required),
        field("ends", &B::ends, Required)};
};

template <>
struct RecordDecl<WaterExit> {
    static constexpr std::string_view name = "WaterExit";
    static constexpr auto fields = std::tuple{
        field("x", &WaterExit::x, Required), field("z", &WaterExit::z, Required),
        field("road_x", &WaterExit::road_x, Required), field("road_z", &WaterExit::road_z, Required),
        field("kind", &WaterExit::kind, Required)};
};

template <>
struct RecordDecl<WasteSite> {
    static constexpr std::string_view name = "WasteSite";
    static constexpr auto fields = std::tuple{field("type", &WasteSite::type, Required),
                                              field("p", &WasteSite::p, Required), field("id", &WasteSite::id),
                                              field("f", &WasteSite::f)};
};

template <>
struct RecordDecl<SpeedRules> {
    static constexpr std::string_view name = "SpeedRules";
    static constexpr auto fields = std::tuple{field("urban", &SpeedRules::urban), field("rural", &SpeedRules::rural)};
};

template <>
struct RecordDecl<SandConfig> {
    static constexpr std::string_view name = "SandConfig";
    static constexpr auto fields = std::tuple{field("grip", &SandConfig::grip), field("drag", &SandConfig::drag)};
};

template <>
struct RecordDecl<StreetCyclists> {
    static constexpr std::string_view name = "StreetCyclists";
    static constexpr auto fields = std::tuple{field<UsizeKind>("lines", &StreetCyclists::lines, Required),
                                              field("reach", &StreetCyclists::reach, Required)};
};

template <>
struct RecordDecl<CrowdConfig> {
    static constexpr std::string_view name = "CrowdConfig";
    static constexpr auto fields =
        std::tuple{field<CountOrFlagKind>("extraRiders", &CrowdConfig::extraRiders),
                   field("streetCyclists", &CrowdConfig::streetCyclists), field("parkedCars", &CrowdConfig::parkedCars)};
};

template <>
struct RecordDecl<PlateStyle> {
    static constexpr std::string_view name = "PlateStyle";
    static constexpr auto fields = std::tuple{field("style", &PlateStyle::style), field("pattern", &PlateStyle::pattern)};
};

template <>
struct RecordDecl<SpeedLimits> {
    using S = SpeedLimits;
    static constexpr std::string_view name = "SpeedLimits";
    static constexpr auto fields =
        std::tuple{field("urban", &S::urban), field("residential", &S::residential), field("rural", &S::rural),
                   field("motorway", &S::motorway), field("motorwayMax", &S::motorwayMax)};
};

template <>
struct RecordDecl<RegionProfile> {
    using P = RegionProfile;
    static constexpr std::string_view name = "RegionProfile";
    static constexpr auto fields = std::tuple{
        field("country", &P::country),         field("voiceLang", &P::voiceLang),
        field("drivingSide", &P::drivingSide), field("plate", &P::plate),
        field("speedLimits", &P::speedLimits), field("policeStyle", &P::policeStyle),
        field("currency", &P::currency),       field("timezone", &P::timezone)};
};

template <>
struct RecordDecl<Region> {
    using R = Region;
    static constexpr std::string_view name = "Region";
    static constexpr auto fields = std::tuple{
        field("id", &R::id),
        field("name", &R::name),
        field("chunkSize", &R::chunkSize),
        field("sand", &R::sand),
        field("spawn", &R::spawn),
        field("speedRules", &R::speedRules),
        field("country", &R::country),
        field("profile", &R::profile),
        field("crowd", &R::crowd),
        field("spawnApproach", &R::spawnApproach),
        field("spawnHeading", &R::spawnHeading),
        field("features", &R::features),
        field("coreLandArea", &R::coreLandArea),
        field("viewRadius", &R::viewRadius)};
    static constexpr auto extra = &R::extra;
};

template <>
struct RecordDecl<Road> {
    using R = Road;
    static constexpr std::string_view name = "Road";
    static constexpr auto fields = std::tuple{
        field("c", &R::c, Required),
        field("w", &R::w),
        field<U32ListKind>("n", &R::n, Required),
        field("name", &R::name),
        field("ms", &R::ms),
        field<NullEmpty<U32ListKind>>("blocked", &R::blocked),
        field("o", &R::o),
        field("sf", &R::sf),
        field("nr", &R::nr),
        field("b", &R::b),
        field("ln", &R::ln),
        field("tunnel", &R::tunnel),
        field("tn", &R::tn),
        field("bp", &R::bp),
        field("mv", &R::mv),
        field("ly", &R::ly),
        field("mh", &R::mh)};
};

template <>
struct RecordDecl<Area> {
    static constexpr std::string_view name = "Area";
    static constexpr auto fields =
        std::tuple{field("k", &Area::k, Required), field<F64CopyListKind>("p", &Area::p),
                   field<F64ListsKind>("h", &Area::h), field("name", &Area::name), field("w", &Area::w),
                   field("id", &Area::id)};
};

template <>
struct RecordDecl<Building> {
    using B = Building;
    static constexpr std::string_view name = "Building";
    static constexpr auto fields = std::tuple{
        field<F32CopyListKind>("p", &B::p),
        field("id", &B::id),
        field("h", &B::h),
        field("r", &B::r),
        field("s", &B::s),
        field("n", &B::n),
        field("k", &B::k),
        field("t", &B::t),
        field("y", &B::y),
        field("rc", &B::rc),
        field("u", &B::u),
        field("hr", &B::hr),
        field("hm", &B::hm),
        field("rf", &B::rf),
        field("hz", &B::hz),
        field("cx", &B::cx),
        field("cz", &B::cz),
        field("sturdy", &B::sturdy),
        field("seg0", &B::seg0),
        field("segN", &B::segN),
        field("poi", &B::poi),
        field("civic", &B::civic),
        field("x", &B::x),
        field("canopy", &B::canopy),
        field("area", &B::area),
        field("gen", &B::gen),
        field("bk", &B::bk),
        field("drawn", &B::drawn),
        field<FlagKind>("gh", &B::gh)};
};

template <>
struct RecordDecl<MapData> {
    using M = MapData;
    static constexpr std::string_view name = "MapData";
    static constexpr auto fields = std::tuple{
        field("attribution", &M::attribution),
        field("origin", &M::origin),
        field("bounds", &M::bounds, Required),
        field("detail", &M::detail),
        field<F64ListsKind>("land", &M::land),
        field("places", &M::places),
        field("dikes", &M::dikes),
        field("harbours", &M::harbours),
        field<F64ListKind>("nodes", &M::nodes, Required),
        field("roads", &M::roads, Required),
        field("buildings", &M::buildings),
        field("areas", &M::areas),
        field("waterways", &M::waterways),
        field("pois", &M::pois),
        field("shops", &M::shops),
        field("features", &M::features),
        field("landmarks", &M::landmarks),
        field("roadinfo", &M::roadinfo),
        field("chunked", &M::chunked),
        field("activities", &M::activities),
        field("policeStationPlot", &M::policeStationPlot),
        field("demolitionPlan", &M::demolitionPlan),
        field("buildingDensity", &M::buildingDensity),
        field("circleCount", &M::circleCount),
        field("segmentCount", &M::segmentCount),
        field<F64ListsKind>("cycleRoutes", &M::cycleRoutes),
        field("region", &M::region),
        field("humps", &M::humps),
        field("bridgeSurfaces", &M::bridgeSurfaces),
        field("waterExits", &M::waterExits),
        field("waste", &M::waste)};
};

// ---- entries ----

// A map chunk document from plain JSON text: the document as an object or an array, then only
// white space. The large lists are trimmed to their lengths.
Result<MapData> read_map_data_text(std::string_view text);

// A map chunk document from a typed document (a pack header), sharing its arrays.
Result<MapData> read_map_data_shared(const TypedDocument& doc);
// The same from a document the read owns: the last reference to an array takes it over, so an
// f64 node list becomes the record's list without a copy.
Result<MapData> read_map_data_doc(TypedDocument doc);

// Whether the bytes of a map data file are a pack rather than JSON text: at least 6 bytes, a
// little-endian u32 length L with L + 4 within the bytes, an opening brace at byte 4 and a closing
// brace as the last byte of the header that is not white space.
bool is_map_data_pack(std::span<const std::uint8_t> bytes);

// One map data file, gzip-compressed or not, as a pack or as JSON text.
AssetResult<MapData> load_map_data(std::span<const std::uint8_t> bytes);
// The pack form (not compressed).
AssetResult<MapData> read_map_data_pack(std::span<const std::uint8_t> bytes);

// Gives back the spare capacity of the document's large lists.
void trim_map_data(MapData& map);

// Whether the region lets a street furnishing feature be placed: a map without a region allows
// everything; a region allows only the names its "features" list holds, byte for byte.
bool allow_list_contains(const std::optional<Region>& region, std::string_view name);

}  // namespace dv::data
