#include "dv-world/world_query.hpp"

namespace dv::world {

bool WorldQuery::extra_query(double, double) const { return false; }

std::array<double, 4> WorldQuery::surface_params(double, double) const { return {1.0, 0.0, 0.0, 0.0}; }

double WorldQuery::default_zero(double, double, double, double, double, double, double) const { return 0.0; }

}  // namespace dv::world
