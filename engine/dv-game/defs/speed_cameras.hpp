#pragma once
// The speed camera list "speed-cameras.json", a logic file that the police mode reads.
#include "dv-game/defs/read.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace dv::game::speed_cameras {

struct Camera {
    std::string id;
    std::string road;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double dirX = 0.0;  // unit direction of the road at the camera, once loaded
    double dirZ = 0.0;
    double halfWidth = 3.0;
    double limit = 0.0;  // km/h
};

struct File {
    std::vector<Camera> cameras;
};

// The list as read, then each direction normalised: the trigger test takes the direction as a unit
// vector, and a camera whose direction has no length (or is not finite) can never be crossed
// sensibly, so it is dropped with a log line naming it.
Result<File> read_speed_cameras(std::string_view text);

}  // namespace dv::game::speed_cameras

namespace dv::data {

template <>
struct RecordDecl<game::speed_cameras::Camera> {
    using R = game::speed_cameras::Camera;
    static constexpr std::string_view name = "Camera";
    static constexpr auto fields = std::tuple{
        field("id", &R::id, Required),     field("road", &R::road),         field("x", &R::x, Required),
        field("y", &R::y),                 field("z", &R::z, Required),     field("dirX", &R::dirX, Required),
        field("dirZ", &R::dirZ, Required), field("halfWidth", &R::halfWidth), field("limit", &R::limit, Required)};
};

template <>
struct RecordDecl<game::speed_cameras::File> {
    static constexpr std::string_view name = "File";
    static constexpr auto fields = std::tuple{field("cameras", &game::speed_cameras::File::cameras, Required)};
};

}  // namespace dv::data
