#pragma once
// The parts of other game subsystems that the game owns, as far as the engine has them so far:
// each record carries the values construction gives it and what the game reads of it. The
// operations that need the rest of a subsystem refuse loudly where they are called.
#include "dv-game/game/weather.hpp"
#include "dv-game/game/store.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dv::game {

// Traffic's configuration as construction gives it; the car pool is filled by the traffic system.
struct TrafficConfig {
    std::uint64_t count = 0;
    std::uint64_t seed = 0;
    bool phone = false;
    std::array<bool, 3> flags{true, true, true};
};

struct Traffic {
    TrafficConfig config;
    std::uint64_t pool_size = 0;  // cars in the pool, variants included
    std::uint64_t variants = 0;   // variant cars asked for by construction
};

// What a national world build hands the traffic system.
struct TrafficBrain {};

// The activity hub: its persisted-write log and the meet list.
struct Hub {
    std::vector<std::pair<std::string, std::string>> write_log;
    std::vector<std::array<double, 2>> meet_list;
    bool changed = false;

    // Stores the value and logs a copy of the pair for the interface.
    void persist(KeyValueStore& store, std::string_view key, std::string_view value);
    std::vector<std::pair<std::string, std::string>> take_write_log();
};

// The garage document: "career", "wallet", "cars", "pinkSlips", "starterModel", "active", "liveries".
struct GarageStore {
    nlohmann::json doc = nlohmann::json::object();
};

struct GarageParts {
    std::string stored;  // the stored parts career document, empty when none
};

struct FunObjects {
    std::uint64_t seed = 0;
    std::uint64_t ready_plots = 0;
};

struct LocalLife {
    struct Parked {
        float x = 0.0f, z = 0.0f, heading = 0.0f;
    };
    struct Cyclist {
        double x = 0.0, z = 0.0, heading = 0.0;
        bool inactive = false;
    };
    std::vector<Parked> parked;
    std::vector<Cyclist> cyclists;
};

struct Boating {
    std::optional<std::string> boat;
    std::optional<std::string> paint;
    // The boat's position while the player is aboard.
    std::optional<std::pair<double, double>> aboard_position;
    bool phone = false;
    std::uint64_t seed = 0;

    void set_boat_choice(std::string boat_id, std::optional<std::string> paint_name);
};

struct Meets {
    std::uint64_t seed = 0;
    bool phone = false;
    std::vector<std::array<double, 2>> markers;
};

struct RoadRage {
    std::uint64_t seed = 0;
};

struct PursuitSide {};

struct Party {};

// The national-map window state as the game reads it.
struct NationalStreamer {
    bool centre_present = false;
    bool centre_flag = false;
    double centre_x = 0.0, centre_z = 0.0;
    double half_size = 0.0;
    std::array<double, 4> window{};
    std::uint32_t build_count = 0;
    nlohmann::json status = nullptr;
    std::set<std::pair<std::int32_t, std::int32_t>> pending_tiles, received_tiles;
};

struct VfxState {
    std::uint64_t seed = 0;
    float rumble = 0.0f;
    RainState rain;
    float rain_time = 0.0f;  // seconds with rain above 0.2
};

// The instant-replay record; state 2 is idle.
struct ReplayClip {
    std::uint8_t state = 2;
};

}  // namespace dv::game
