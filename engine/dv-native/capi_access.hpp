#pragma once
// The host record behind a C handle, for the engine's own tests and tools.
#include "dv-native/dvn.h"
#include "dv-native/host.hpp"

namespace dv::native {
Host& engine_host(DvnEngine* engine);
}
