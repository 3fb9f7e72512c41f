#pragma once
// The region registry "public/data/regions.json", read in two views (the playable regions and
// the circuits), and the memory in which a rival keeps how the player drove one route.
#include "dv-game/defs/read.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::game {

inline constexpr std::string_view kRegionsDocument = "public/data/regions.json";

struct RegistryRow {
    std::string id;
    std::string name;
    std::string status;  // only "playable" counts
    OptText country;
    std::optional<std::array<std::uint32_t, 2>> ranks;  // low, high
};

struct RegistryFile {
    std::vector<RegistryRow> regions;
};

struct CircuitInfo {
    std::string id;
    std::string name;
    Point position{};  // x, z metres
    std::uint32_t raceLaps = 2;
};

namespace regions {

struct Row {
    std::string id;
    std::optional<CircuitInfo> circuit;
};

struct File {
    std::vector<Row> regions;
};

}  // namespace regions

// What a rival remembers of one route: finished races and, per 50-metre stretch counted from the
// route's start, two accumulated weights that the racing AI owns the meaning of.
struct RouteMemory {
    std::uint32_t races = 0;
    std::map<std::uint32_t, std::array<float, 2>> bins;
};

// Ids of the registry rows whose status is exactly "playable", in document order.
const std::vector<std::string>& playable_region_ids();
// (region id, circuit) for every row with a circuit, in document order.
const std::vector<std::pair<std::string, CircuitInfo>>& region_circuits();
// The first circuit of the region with exactly this id.
std::optional<CircuitInfo> circuit_for_region(std::string_view region_id);

// The tables from a registry text (the accessors above use the compiled-in one).
Result<std::vector<std::string>> playable_ids_from(std::string_view text);
Result<std::vector<std::pair<std::string, CircuitInfo>>> circuits_from(std::string_view text);

// A stored memory; text that does not read gives the empty memory.
RouteMemory read_route_memory(std::string_view text);
Result<RouteMemory> parse_route_memory(std::string_view text);
// {"races": n, "bins": {"<index>": [a, b], ...}} with the bins in ascending index order.
std::string write_route_memory(const RouteMemory& memory);

// The storage key of a rival's memory of a route.
std::string route_memory_key(std::string_view rival_id, std::string_view route_id);

}  // namespace dv::game

namespace dv::data {

template <>
struct RecordDecl<game::RegistryRow> {
    using R = game::RegistryRow;
    static constexpr std::string_view name = "RegistryRow";
    static constexpr auto fields =
        std::tuple{field("id", &R::id, Required), field("name", &R::name, Required),
                   field("status", &R::status, Required), field("country", &R::country), field("ranks", &R::ranks)};
};

template <>
struct RecordDecl<game::RegistryFile> {
    static constexpr std::string_view name = "RegistryFile";
    static constexpr auto fields = std::tuple{field("regions", &game::RegistryFile::regions, Required)};
};

template <>
struct RecordDecl<game::CircuitInfo> {
    using R = game::CircuitInfo;
    static constexpr std::string_view name = "CircuitInfo";
    static constexpr auto fields = std::tuple{field("id", &R::id, Required), field("name", &R::name, Required),
                                              field("position", &R::position, Required),
                                              field("raceLaps", &R::raceLaps)};
};

template <>
struct RecordDecl<game::regions::Row> {
    using R = game::regions::Row;
    static constexpr std::string_view name = "Row";
    static constexpr auto fields = std::tuple{field("id", &R::id, Required), field("circuit", &R::circuit)};
};

template <>
struct RecordDecl<game::regions::File> {
    static constexpr std::string_view name = "File";
    static constexpr auto fields = std::tuple{field("regions", &game::regions::File::regions, Required)};
};

}  // namespace dv::data
