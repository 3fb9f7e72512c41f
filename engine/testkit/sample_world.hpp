#pragma once
// The sample world of the demo and the end-to-end tests: a small generated town behind the content
// server tree of one region, with the files a play session reads at creation in their real formats.
#include "testkit/content_tree.hpp"

#include <cstdint>

namespace dv::testkit {

// Deterministic from the seed; the seed also names the content version, so two seeds never share
// a cached world. The region is "velmar".
ContentTree sample_world_tree(std::uint64_t seed);

}  // namespace dv::testkit
