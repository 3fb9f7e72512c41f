#pragma once
// A one-answer memo in front of the search for a spot where a car in the water is put back on land:
// the status document asks every frame, and the answer holds for a quarter second.
#include "dv-world/hits.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace dv::world {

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

}  // namespace dv::world
