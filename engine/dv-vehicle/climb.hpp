#pragma once
// Climb-out of water onto a bank: the bank test that the contact handler also uses.
#include "dv-world/world_query.hpp"

#include <array>

namespace dv::vehicle {

// Whether a contact with normal n at (x, y, z) is a bank the car may climb.
bool bank_ahead(const world::WorldQuery& q, bool mode, double reference, double x, double y, double z,
                const std::array<float, 3>& normal);

}  // namespace dv::vehicle
