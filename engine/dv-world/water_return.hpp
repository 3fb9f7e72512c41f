#pragma once
// A one-answer memo in front of the search for a spot where a car in the water is put back on land:
// the status document asks every frame, and the answer holds for a quarter second.
#include "dv-world/hits.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace dv::world {

struct World;

// What the water return reads of the game and its player car, taken by the game each time it asks,
// and the car's own checks it hands over.
struct WaterReturnGame {
    const World* world = nullptr;
    double car_x = 0.0, car_z = 0.0;
    double car_width = 0.0;
    double car_speed = 0.0;          // horizontal
    bool car_in_water = false;
    bool car_state_ok = false;       // the car's state allows offering the return
    bool car_returning = false;      // a water return is already running
    std::uint8_t start_block = 255;  // 255: nothing keeps the player from travelling
    bool national_map = false;       // the return exists only on the national map
    // The car's last word on a spot (its state, reach and a path check); null accepts every spot.
    std::function<bool(const ReturnSpot&)> accept_return_target;
    // Starts the car's return to the spot; whether it started.
    std::function<bool(const ReturnSpot&)> start_water_return;
};

bool water_return_allowed(const WaterReturnGame& game);
// The candidate as a spot when a car may be put back there: close enough, on land, at a sane
// height, clear of obstacles, with no wall (and in plain mode no high land) on the way.
std::optional<ReturnSpot> check_return_spot(const WaterReturnGame& game, const RoadHit& candidate, bool harbour);
// A harbour access near the car first, else the nearest acceptable road point; with a target,
// the nearest acceptable road point within 2 m of it.
std::optional<ReturnSpot> find_water_return_spot(const WaterReturnGame& game,
                                                 std::optional<std::array<double, 2>> target);
// Finds a spot and starts the car's return to it.
bool request_water_return(const WaterReturnGame& game);

// Who asked: the world's map record, the ground's change counter and a game value.
struct ReturnIdentity {
    std::uint64_t map = 0;
    std::uint64_t ground = 0;
    std::uint32_t game = 0;
    bool operator==(const ReturnIdentity&) const = default;
};

class WaterReturnCache {
public:
    // The cached answer when the request is no older than 0.25 s, within 1 m and 0.1 of `d`, from
    // the same identity; otherwise `search()`'s answer, which is then kept (a miss too).
    std::optional<ReturnSpot> spot(double t, double x, double z, double d, const ReturnIdentity& identity,
                                   const std::function<std::optional<ReturnSpot>()>& search);

private:
    struct Entry {
        double t = 0.0, x = 0.0, z = 0.0, d = 0.0;
        ReturnIdentity identity;
        std::optional<ReturnSpot> answer;
    };
    std::optional<Entry> cached_;
};

// Whether the status document may offer the water return now: allowed, and a spot found by a search
// that the cache answers for a quarter second.
bool water_return_available(const WaterReturnGame& game, WaterReturnCache& cache, double t,
                            const ReturnIdentity& identity);

}  // namespace dv::world
