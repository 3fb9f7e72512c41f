#pragma once
// Generated ground for physics tests and benchmarks: flat or shaped square grids of triangles,
// as the flat vertex and index lists a static tile is registered with.
#include <cstdint>
#include <functional>
#include <vector>

namespace dv::testkit {

struct GroundMesh {
    std::vector<float> vertices;  // x, y, z per vertex
    std::vector<std::uint32_t> indices;  // three per triangle
};

// A square of `cells` x `cells` quads (two triangles each) with its minimum corner at (x0, z0),
// `size` metres a side; the height of each vertex comes from `height` (flat at 0 when empty).
GroundMesh grid_mesh(float x0, float z0, float size, std::uint32_t cells,
                     const std::function<float(float, float)>& height = {});

}  // namespace dv::testkit
