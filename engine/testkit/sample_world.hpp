#pragma once
// The sample world that runs without a content server: the regional content tree of one region
// with a drawable world document and a generated town as its core world, all from one seed.
#include "testkit/content_tree.hpp"

#include <cstdint>

namespace dv::testkit {

struct SampleWorldOptions {
    std::uint64_t seed = 1;
    double area_km2 = 0.25;
    std::string region = "velmar";
};

// The URL path of the region's content version folder, with its trailing "/".
std::string sample_world_base(const SampleWorldOptions& options);

ContentTree sample_world_tree(const SampleWorldOptions& options = {});

}  // namespace dv::testkit
