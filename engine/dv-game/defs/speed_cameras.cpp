#include "dv-game/defs/speed_cameras.hpp"

#include "dv-core/log.hpp"

#include <cmath>

namespace dv::game::speed_cameras {

Result<File> read_speed_cameras(std::string_view text) {
    auto file = read_text<File>(text);
    if (!file) return file;
    std::vector<Camera> kept;
    kept.reserve(file->cameras.size());
    for (auto& cam : file->cameras) {
        const double len = std::hypot(cam.dirX, cam.dirZ);
        if (!(len > 0.0) || !std::isfinite(len)) {
            core::log_line("speed-cameras.json: camera " + cam.id + " has no direction, dropped");
            continue;
        }
        cam.dirX /= len;
        cam.dirZ /= len;
        kept.push_back(std::move(cam));
    }
    file->cameras = std::move(kept);
    return file;
}

}  // namespace dv::game::speed_cameras
