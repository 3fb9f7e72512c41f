#include "testkit/ground_mesh.hpp"

namespace dv::testkit {

GroundMesh grid_mesh(float x0, float z0, float size, std::uint32_t cells,
                     const std::function<float(float, float)>& height) {
    GroundMesh m;
    const std::uint32_t n = cells + 1;
    const float step = size / float(cells);
    m.vertices.reserve(std::size_t(n) * n * 3);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            const float x = x0 + float(i) * step, z = z0 + float(j) * step;
            m.vertices.insert(m.vertices.end(), {x, height ? height(x, z) : 0.0f, z});
        }
    }
    m.indices.reserve(std::size_t(cells) * cells * 6);
    for (std::uint32_t i = 0; i < cells; ++i) {
        for (std::uint32_t j = 0; j < cells; ++j) {
            const std::uint32_t a = i * n + j, b = (i + 1) * n + j, c = (i + 1) * n + j + 1, d = i * n + j + 1;
            // Counter-clockwise seen from above, so the faces point up.
            m.indices.insert(m.indices.end(), {a, d, c, a, c, b});
        }
    }
    return m;
}

}  // namespace dv::testkit
