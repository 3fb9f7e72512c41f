#include "dv-core/num.hpp"

#include <array>

namespace dv {

double round_dp(double v, int decimals) {
    static constexpr std::array<double, 16> kPow10 = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (decimals <= 0) return std::round(v);
    const double p = kPow10[decimals < 16 ? decimals : 15];
    return std::round(v * p) / p;
}

}  // namespace dv
