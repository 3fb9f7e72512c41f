#pragma once
// The car a new session starts with, before the player has chosen one.
#include <string>

namespace dv::native {

struct CarSetup {
    std::string car_id;
};

inline CarSetup default_car_setup() { return CarSetup{"pinda"}; }

}  // namespace dv::native
