#pragma once
// The work catalogues of the content server: "jobs.json" (the companies that hire the player for
// work shifts, per region) and "daily-challenges.json" (road spots and trials of the daily draw).
#include "dv-game/defs/read.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game {

// The six work-shift kinds, in index order; labels "job.<id>".
enum class WorkKind : std::uint8_t { Parcel, Taxi, Tow, Harvest, Pizza, Exam };

inline constexpr std::array<std::string_view, 6> kWorkKindIds = {"parcel", "taxi", "tow", "harvest", "pizza", "exam"};

std::string_view work_kind_id(WorkKind k);

struct WorkKindDecl {
    static constexpr std::string_view expect = "enum WorkKind";
    static constexpr auto names = kWorkKindIds;
};
using WorkKindKind = UnitVariantKind<WorkKindDecl>;

namespace jobs {

// A company's own vehicle for the shift (the story places have an unrelated record of this name).
struct VehicleDef {
    std::string type;
    std::string paint;
    std::string label;  // text key "jobvehicle.<label in lower case>"
};

}  // namespace jobs

struct Company {
    std::string id;
    std::string name;
    WorkKind job = WorkKind::Parcel;
    OptText place;
    std::optional<Point> at;  // x, z world metres; wins over place
    std::string tagline;
    std::optional<jobs::VehicleDef> vehicle;
    std::uint64_t stops = 3;
    std::array<double, 2> range{300.0, 1200.0};
    std::uint64_t rows = 0;
    double rowLength = 0.0;
    double rowGap = 0.0;
    std::uint64_t base = 0;
    std::uint64_t perStop = 0;
    double perMetre = 0.0;
    std::uint64_t tip = 0;
    bool night = false;
    std::uint32_t pass = 0;
    std::uint32_t needs = 0;
    std::vector<std::string> rules;
};

struct RegionJobs {
    std::vector<Company> companies;
};

struct JobCatalog {
    std::map<std::string, RegionJobs> regions;

    const RegionJobs* region(std::string_view id) const;
};

struct RoadPoint {
    std::string name;
    double x = 0.0;
    double z = 0.0;
    std::string village;
};

struct Trial {
    std::string activityId;
    std::string name;
    std::string kind;  // "race" words the challenge as a race
    double x = 0.0;
    double z = 0.0;
    std::string village;
    double target = 0.0;
};

// A parcel depot that the work board adds from its placed parcel companies; never read.
struct ParcelDepot {
    std::string company_id;
    std::string company_name;
    std::string place;
    double x = 0.0;
    double z = 0.0;
};

struct DailyRegion {
    std::string id;
    std::string municipality;
    std::vector<RoadPoint> roads;
    std::vector<Trial> trials;
    std::vector<ParcelDepot> depots;
};

struct DailyCatalog {
    std::map<std::string, DailyRegion> regions;

    const DailyRegion* region(std::string_view id) const;
};

Result<JobCatalog> parse_job_catalog(std::string_view text);
Result<DailyCatalog> parse_daily_catalog(std::string_view text);

// Both documents read before anything is handed on, "jobs.json" first: the first error stops
// the read and no half of the pair is kept, so the board never holds companies of a load that
// failed. An absent document is simply absent.
struct JobDocuments {
    std::optional<JobCatalog> jobs;
    std::optional<DailyCatalog> daily;
};
Result<JobDocuments> parse_job_documents(std::optional<std::string_view> jobs_text,
                                         std::optional<std::string_view> daily_text);

}  // namespace dv::game

namespace dv::data {

template <>
struct RecordDecl<game::jobs::VehicleDef> {
    using R = game::jobs::VehicleDef;
    static constexpr std::string_view name = "VehicleDef";
    static constexpr auto fields =
        std::tuple{field("type", &R::type, Required), field("paint", &R::paint), field("label", &R::label)};
};

template <>
struct RecordDecl<game::Company> {
    using R = game::Company;
    static constexpr std::string_view name = "Company";
    static constexpr auto fields = std::tuple{
        field("id", &R::id, Required),
        field("name", &R::name, Required),
        field<game::WorkKindKind>("job", &R::job, Required),
        field("place", &R::place),
        field("at", &R::at),
        field("tagline", &R::tagline),
        field("vehicle", &R::vehicle),
        field("stops", &R::stops),
        field("range", &R::range),
        field("rows", &R::rows),
        field("rowLength", &R::rowLength),
        field("rowGap", &R::rowGap),
        field("base", &R::base),
        field("perStop", &R::perStop),
        field("perMetre", &R::perMetre),
        field("tip", &R::tip),
        field("night", &R::night),
        field("pass", &R::pass),
        field("needs", &R::needs),
        field("rules", &R::rules)};
};

template <>
struct RecordDecl<game::RegionJobs> {
    static constexpr std::string_view name = "RegionJobs";
    static constexpr auto fields = std::tuple{field("companies", &game::RegionJobs::companies)};
};

template <>
struct RecordDecl<game::JobCatalog> {
    static constexpr std::string_view name = "JobCatalog";
    static constexpr auto fields = std::tuple{field("regions", &game::JobCatalog::regions)};
};

template <>
struct RecordDecl<game::RoadPoint> {
    using R = game::RoadPoint;
    static constexpr std::string_view name = "RoadPoint";
    static constexpr auto fields = std::tuple{field("name", &R::name, Required), field("x", &R::x, Required),
                                              field("z", &R::z, Required), field("village", &R::village)};
};

template <>
struct RecordDecl<game::Trial> {
    using R = game::Trial;
    static constexpr std::string_view name = "Trial";
    static constexpr auto fields =
        std::tuple{field("activityId", &R::activityId, Required), field("name", &R::name, Required),
                   field("kind", &R::kind),                      field("x", &R::x, Required),
                   field("z", &R::z, Required),                  field("village", &R::village),
                   field("target", &R::target, Required)};
};

template <>
struct RecordDecl<game::DailyRegion> {
    using R = game::DailyRegion;
    static constexpr std::string_view name = "DailyRegion";
    static constexpr auto fields = std::tuple{field("id", &R::id, Required), field("municipality", &R::municipality),
                                              field("roads", &R::roads), field("trials", &R::trials)};
};

template <>
struct RecordDecl<game::DailyCatalog> {
    static constexpr std::string_view name = "DailyCatalog";
    static constexpr auto fields = std::tuple{field("regions", &game::DailyCatalog::regions)};
};

}  // namespace dv::data
