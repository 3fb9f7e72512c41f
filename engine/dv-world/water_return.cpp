#include "dv-world/water_return.hpp"

#include <cmath>

namespace dv::world {

std::optional<ReturnSpot> WaterReturnCache::spot(double t, double x, double z, double d,
                                                 const ReturnIdentity& identity,
                                                 const std::function<std::optional<ReturnSpot>()>& search) {
    if (cached_) {
        const Entry& c = *cached_;
        if (t >= c.t && t - c.t < 0.25 && std::hypot(x - c.x, z - c.z) < 1.0 && std::abs(d - c.d) < 0.1 &&
            identity == c.identity)
            return c.answer;
    }
    cached_ = Entry{t, x, z, d, identity, search()};
    return cached_->answer;
}

}  // namespace dv::world
