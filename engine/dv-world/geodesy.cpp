#include "dv-world/geodesy.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace dv::world {
namespace {

constexpr double kA = 6377397.155;           // Bessel 1841 semi-major axis
constexpr double kE = 0.08169683122252751;   // first eccentricity
constexpr double kLon0 = 0.09403203751960007;
constexpr double kK0 = 0.9999079;
constexpr double kFalseEast = 155000.0;
constexpr double kFalseNorth = 463000.0;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;

struct Derived {
    double n, chi0, sin_chi0, cos_chi0, k, ne_half, two_r_over_a;
};

// Computed once on first use; a function-local static makes concurrent first calls safe.
const Derived& derived() {
    static const Derived d = [] {
        const double phi0 = (52.0 + 9.0 / 60.0 + 22.178 / 3600.0) * kDegToRad;
        const double e2 = kE * kE;
        const double s0 = std::sin(phi0);
        const double c0 = std::cos(phi0);
        Derived r{};
        r.n = std::sqrt(1.0 + e2 * c0 * c0 * c0 * c0 / (1.0 - e2));
        r.chi0 = std::asin(s0 / r.n);
        r.sin_chi0 = std::sin(r.chi0);
        r.cos_chi0 = std::cos(r.chi0);
        const double q = std::numbers::pi / 4.0;
        r.k = std::exp(std::log(std::tan(q + r.chi0 / 2.0)) -
                       r.n * (std::log(std::tan(q + phi0 / 2.0)) -
                              (kE / 2.0) * std::log((1.0 + kE * s0) / (1.0 - kE * s0))));
        r.ne_half = r.n * kE / 2.0;
        r.two_r_over_a = 2.0 * std::sqrt(1.0 - e2) / (1.0 - e2 * s0 * s0);
        return r;
    }();
    return d;
}

// Terms in the order (i, j) of u^i v^j: all v powers for u^0, then u^1, ...
constexpr std::array<std::array<int, 2>, 21> kPowers{{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0},
                                                      {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 0}, {2, 1}, {2, 2},
                                                      {2, 3}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}, {5, 0}}};
using Poly = std::array<double, 21>;

constexpr Poly kRdToWgsLat{-0.0009696636478707885, -4.122951599240079e-06, 2.377218895191212e-06,
                           1.6365579402874538e-06, 7.856698441560073e-07,  -1.0836921541385956e-06,
                           -0.00018669560585328466, 1.5241659054932902e-06, -2.3849083520760153e-06,
                           -5.467254881465449e-07, 2.2903238320807743e-06, 8.182744783793823e-07,
                           -3.3503212285156073e-07, 3.4384970484293843e-07, 7.496621848741093e-07,
                           7.600237257230755e-07,  -1.0984148495128189e-06, -6.468083387130786e-07,
                           -1.3456600530365388e-06, 6.080660598987562e-08, -2.985172975231886e-07};
constexpr Poly kRdToWgsLon{-0.00040901564068968125, -0.00032163421494653063, 2.0077801169502244e-06,
                           -2.527087431213265e-06,  -5.422934800580559e-07,  1.877074431411229e-06,
                           7.8472549996038e-06,     -6.655053376577217e-06,  -3.8995528769257965e-06,
                           -1.8318435280613107e-06, 1.739919444789339e-06,   4.0062252355218813e-07,
                           -5.133841951771221e-06,  -1.4114898144261758e-06, 7.691931511796614e-07,
                           2.791136773217297e-07,   -5.732557297767698e-06,  6.922358662761969e-07,
                           -5.994330442322689e-09,  5.6680904476144374e-06,  -4.735128959047704e-09};
constexpr Poly kWgsToRdLat{-0.000969777571254542,  -4.122228185096108e-06,  2.3776561585749987e-06,
                           1.637712987405522e-06,  7.866165129398876e-07,   -1.0846146082180227e-06,
                           -0.00018671610459448893, 1.5234309182122635e-06, -2.3860751287255467e-06,
                           -5.444934082541716e-07, 2.2922577108291828e-06,  8.198724020736781e-07,
                           -3.3705687829172633e-07, 3.4331952206377067e-07, 7.502390011476832e-07,
                           7.569250230278095e-07,  -1.0992009805295537e-06, -6.472830263597295e-07,
                           -1.347338778577618e-06, 6.085328896231552e-08,   -2.98738154434211e-07};
constexpr Poly kWgsToRdLon{-0.0004090706889715919, -0.00032168451732067483, 2.0048557382385624e-06,
                           -2.5300816125052115e-06, -5.398873463354441e-07, 1.8787390270456173e-06,
                           7.84856315189826e-06,    -6.665485491745918e-06, -3.904425096887795e-06,
                           -1.8308940795569675e-06, 1.741376906826638e-06,  4.003374807605688e-07,
                           -5.1474790312395275e-06, -1.4107887562302407e-06, 7.697923510827303e-07,
                           2.7820334729468425e-07,  -5.722241422519834e-06, 6.927989224086514e-07,
                           -4.924963090619932e-09,  5.6723628149874084e-06, -4.765736421910764e-09};

double shift(const Poly& c, double lat, double lon) {
    const double u = (lat - 52.0) / 1.6;
    const double v = (lon - 5.2) / 2.2;
    std::array<double, 6> up{1.0}, vp{1.0};
    for (int i = 1; i < 6; ++i) {
        up[i] = up[i - 1] * u;
        vp[i] = vp[i - 1] * v;
    }
    double sum = 0.0;
    for (std::size_t t = 0; t < c.size(); ++t) sum += c[t] * up[kPowers[t][0]] * vp[kPowers[t][1]];
    return sum;
}

}  // namespace

std::pair<double, double> rd_to_wgs84(double x_rd, double y_rd) {
    const Derived& d = derived();
    const double x = (x_rd - kFalseEast) / kA / kK0;
    const double y = (y_rd - kFalseNorth) / kA / kK0;
    const double r = std::hypot(x, y);
    double chi = d.chi0;
    double big_lambda = 0.0;
    if (r > 0.0) {
        const double psi = std::atan2(r, d.two_r_over_a);
        const double s = std::sin(2.0 * psi);
        const double c = std::cos(2.0 * psi);
        chi = std::asin(y * s * d.cos_chi0 / r + d.sin_chi0 * c);
        big_lambda = std::atan2(x * s, r * d.cos_chi0 * c - y * d.sin_chi0 * s);
    }
    const double lambda = big_lambda / d.n + kLon0;
    const double q = std::pow(std::tan(chi / 2.0 + std::numbers::pi / 4.0) / d.k, 1.0 / d.n);
    double phi = chi;
    double next = phi;
    for (int it = 0; it < 30; ++it) {
        const double es = kE * std::sin(phi);
        next = 2.0 * std::atan(q * std::pow((1.0 - es) / (1.0 + es), -kE / 2.0)) - std::numbers::pi / 2.0;
        const bool done = std::abs(next - phi) < 1e-15;
        phi = next;
        if (done) break;
    }
    const double lat_b = next * kRadToDeg;
    const double lon_b = lambda * kRadToDeg;
    return {lat_b + shift(kRdToWgsLat, lat_b, lon_b), lon_b + shift(kRdToWgsLon, lat_b, lon_b)};
}

std::pair<double, double> wgs84_to_rd(double lat, double lon) {
    const Derived& d = derived();
    const double phi = (lat - shift(kWgsToRdLat, lat, lon)) * kDegToRad;
    const double lambda = (lon - shift(kWgsToRdLon, lat, lon)) * kDegToRad;
    const double es = kE * std::sin(phi);
    const double w = d.k * std::pow(std::tan(phi / 2.0 + std::numbers::pi / 4.0), d.n) *
                     std::pow((1.0 - es) / (1.0 + es), d.ne_half);
    const double chi = 2.0 * std::atan(w) - std::numbers::pi / 2.0;
    const double big_lambda = d.n * (lambda - kLon0);
    const double m = d.two_r_over_a * kK0 * kA /
                     (1.0 + d.sin_chi0 * std::sin(chi) + d.cos_chi0 * std::cos(chi) * std::cos(big_lambda));
    return {kFalseEast + m * std::cos(chi) * std::sin(big_lambda),
            kFalseNorth + m * (std::sin(chi) * d.cos_chi0 - d.sin_chi0 * std::cos(chi) * std::cos(big_lambda))};
}

std::pair<double, double> world_to_wgs84(double x, double z) { return rd_to_wgs84(x + kFalseEast, kFalseNorth - z); }

std::pair<double, double> wgs84_to_world(double lat, double lon) {
    const auto [x_rd, y_rd] = wgs84_to_rd(lat, lon);
    return {x_rd - kFalseEast, kFalseNorth - y_rd};
}

std::pair<double, double> map_to_lat_lon(const data::MapData& map, double x, double z) {
    if (map.region && map.region->country && *map.region->country == "nl") return world_to_wgs84(x, z);
    const double lat0 = map.origin[0];
    const double lon0 = map.origin[1];
    const double phi0 = lat0 * std::numbers::pi / 180.0;
    return {lat0 - z / (111132.954 - 559.822 * std::cos(2.0 * phi0)), lon0 + x / (111412.84 * std::cos(phi0))};
}

bool in_fixed_region_polygon(const data::MapData& map, double x, double z) {
    static constexpr std::array<std::array<double, 2>, 10> kPoly{{{51.455, 3.56},
                                                                  {51.47, 3.7},
                                                                  {51.46, 3.9},
                                                                  {51.47, 4.05},
                                                                  {51.43, 4.25},
                                                                  {51.33, 4.3},
                                                                  {51.31, 4.05},
                                                                  {51.31, 3.8},
                                                                  {51.35, 3.65},
                                                                  {51.385, 3.555}}};
    const auto [lat, lon] = map_to_lat_lon(map, x, z);
    bool inside = false;
    for (std::size_t i = 0, j = kPoly.size() - 1; i < kPoly.size(); j = i++) {
        const double lat_i = kPoly[i][0], lon_i = kPoly[i][1];
        const double lat_j = kPoly[j][0], lon_j = kPoly[j][1];
        if ((lat_i > lat) != (lat_j > lat) && lon < (lat - lat_i) * (lon_j - lon_i) / (lat_j - lat_i) + lon_i)
            inside = !inside;
    }
    return inside;
}

}  // namespace dv::world
