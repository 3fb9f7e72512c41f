#pragma once
// Odd-job ("klus") definitions: the region files compiled into the engine, one definition
// `KlusDef` with its stages, failure limits, scoring, medals and rewards, read from JSON text or
// from a value tree with one schema.
#include "dv-game/defs/read.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dv::game::klus {

using PointList = std::vector<Point>;

// ---- stages ----

struct StopDef {
    Point at{};
    double windowS = 0.0;  // 0: no time window
};

struct BoxDef {
    Point at{};
    double w = 0.0;
    double l = 0.0;
};

struct FlitserDef {
    double along = 0.0;  // share of the route length
    double limit = 0.0;  // km/h
};

struct Checkpoints {
    PointList via;
    PointList points;
    std::optional<Point> to;
    std::optional<double> every;
    double half = 6.0;
};

struct Deliver {
    PointList via;
    std::vector<StopDef> stops;
    double stopKmh = 6.0;
    double holdS = 1.0;
    double radius = 9.0;
    bool comfort = false;
};

struct Zone {
    PointList via;
    Point at{};
    double r = 0.0;
    double seconds = 0.0;
    OptText score;  // "hold", else a drift zone
    std::optional<double> maxKmh;
};

struct Park {
    PointList via;
    std::vector<BoxDef> boxes;
    double maxKmh = 1.5;
    double holdS = 2.0;
    double alignDeg = 12.0;
};

struct Ferry {
    PointList via;
    Point pier{};
    double departS = 0.0;
    double radius = 9.0;
};

struct Avoid {
    std::vector<FlitserDef> flitsers;
};

struct Tow {
    PointList via;
    Point car{};
    PointList viaTo;
    Point to{};
    double radius = 9.0;
    double holdS = 1.5;
    double impactMax = 9.0;
    OptText paint;
};

struct Tail {
    PointList via;
    Point to{};
    std::string model = "transporter";
    OptText paint;
    std::array<double, 2> keep{12.0, 90.0};  // near, far
    double seenS = 3.0;
    double lostS = 6.0;
    double cruiseKmh = 50.0;
    double lead = 35.0;
};

struct Escort {
    PointList via;
    Point to{};
    std::string model = "tractor_jd";
    OptText paint;
    double maxKmh = 30.0;
    double gapMax = 70.0;
    double lostS = 8.0;
};

struct Collect {
    PointList via;
    PointList items;
    double radius = 6.0;
    double maxKmh = 14.0;
    std::optional<std::uint64_t> cap;
    std::optional<Point> drop;
};

struct Boat {
    PointList points;
};

// One stage; the alternative's index is its tag's position in kStageTags.
using StageDef = std::variant<Checkpoints, Deliver, Zone, Park, Ferry, Avoid, Tow, Tail, Escort, Collect, Boat>;

inline constexpr std::array<std::string_view, 11> kStageTags = {
    "checkpoints", "deliver", "zone", "park", "ferry", "avoid", "tow", "tail", "escort", "collect", "boat"};

// The alternative of a tag text (exact, case-sensitive), or the unknown-variant error text.
Result<std::size_t> stage_tag(std::string_view tag);

// ---- failure, scoring, medals, rewards ----

struct FailDef {
    double timeS = 300.0;
    double damage = 0.85;
    double leaveM = 350.0;
    std::optional<std::uint32_t> hits;
    std::optional<std::uint32_t> flashes;
};

struct Penalties {
    double hit = 0.0;
    double flash = 0.0;
    double miss = 0.0;
    double late = 0.0;
    double comfort = 0.0;
};

struct ScoreDef {
    std::string metric;  // exactly "points" selects points; any other text is a time
    Penalties penalties;

    bool points() const { return metric == "points"; }
};

struct MedalsDef {
    double goud = 0.0;
    double zilver = 0.0;
    double brons = 0.0;
    OptText source;
};

struct CreditsDef {
    std::uint64_t goud = 0;
    std::uint64_t zilver = 0;
    std::uint64_t brons = 0;
    std::uint64_t geen = 0;
};

struct RewardsDef {
    std::optional<CreditsDef> credits;
    std::optional<std::uint64_t> firstGoldBonus;
    std::optional<double> repeat;
};

// The amounts a consumer uses where the definition gives none.
inline constexpr CreditsDef kDefaultCredits{350, 220, 140, 40};
inline constexpr std::uint64_t kDefaultFirstGoldBonus = 150;
inline constexpr double kDefaultRepeat = 0.5;

enum class Medal : std::uint8_t { Goud, Zilver, Brons, Geen };

// "goud", "zilver", "brons", "geen".
std::string_view medal_name(Medal m);

// The medal of a finished result: the first threshold met, lower-is-better for time.
Medal medal_for(const ScoreDef& score, const MedalsDef& medals, double result);

// Credits for a run: a failed run earns nothing; a repeat of a medal no better than the best held
// pays max(geen, credits × repeat clamped to 0..1, rounded); first gold adds the bonus.
std::uint64_t klus_credits(const RewardsDef& rewards, bool failed, Medal medal, std::optional<Medal> best_before,
                           bool had_gold);

// ---- the definition ----

struct Giver {
    std::string nameKey;
    std::string introKey;
};

struct Provide {
    std::string type;
    std::string paint;
    std::string labelKey;
};

struct VehicleNeed {
    OptText need;  // "car" or "boat"
    std::optional<Provide> provide;
};

struct Start {
    Point at{};
    double radius = 22.0;
    VehicleNeed vehicle;
};

struct Unlock {
    std::uint64_t klusjes = 0;
};

struct When {
    OptText time;  // only "night" has an effect
    Unlock unlock;
};

struct KlusDef {
    std::string id;
    std::string type;
    std::string nameKey;
    OptText goalKey;
    std::string place;
    std::optional<Giver> giver;
    bool sensitive = false;
    Start start;
    When when;
    std::vector<StageDef> stages;
    FailDef fail;
    ScoreDef score;
    MedalsDef medals;
    RewardsDef rewards;
    bool board = true;
    bool ghost = false;
    bool daily = false;
    bool xz = false;  // points are world [x, z] metres rather than [latitude, longitude]
    std::map<std::string, std::string> vars;
};

struct RegionFile {
    std::uint32_t version = 0;
    std::string region;
    std::vector<KlusDef> klusjes;
};

// A whole region file; only white space may follow the record.
Result<RegionFile> parse_region_file(std::string_view text);
// One definition from a value tree (object or positional array).
Result<KlusDef> klus_def_from_value(const core::Json& value);

// The stored region files in load order, and the path of each below the compiled-in data.
inline constexpr std::array<std::string_view, 6> kRegionOrder = {"amsterdam", "velmar",         "ouddorp",
                                                                   "walcheren", "bergen-op-zoom", "goes"};
std::string region_file_path(std::string_view region);

// The definition check: none when the definition passes, else its id and the broken rule.
std::optional<std::string> validate_klus_def(const KlusDef& def);

// The process-wide odd-job table: the six region files (or their replacements from the folder
// named by KLUS_DATA_DIR), broken files and definitions dropped with a line on standard error,
// each list filed under the document's own region.
struct KlusRegistry {
    std::map<std::string, std::vector<KlusDef>, std::less<>> by_region;

    static KlusRegistry load(const std::optional<std::string>& data_dir);

    // "nl" joins the six stored regions in load order.
    std::vector<const KlusDef*> defs_for_region(std::string_view region) const;
    // One leading "klus:" is dropped from the id.
    const KlusDef* find(std::string_view region, std::string_view id) const;
};

const KlusRegistry& klus_registry();
std::vector<const KlusDef*> klus_defs_for_region(std::string_view region);
const KlusDef* find_klus_def(std::string_view region, std::string_view id);

}  // namespace dv::game::klus
