#pragma once
// Body descriptions: what a caller asks the world to add, and the ready-made ones.
#include "dv-physics/types.hpp"

#include <array>
#include <cstdint>

namespace dv::physics {

enum class BodyClass : std::uint8_t { Fixed = 0, Dynamic = 1, LightDynamic = 2 };
enum class ShapeKind : std::uint32_t { Box = 0, Cylinder = 1, Ball = 2 };

// The record vehicle and game code pass through the Physics interface.
struct BodySpec {
    Quat rotation;
    Vec3 position;
    Vec3 half_extents;
    float mass = 0.0f;
    Vec3 centre_of_mass;
    Vec3 collider_offset;
    float friction = 0.0f;
    float restitution = 0.0f;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    std::uint32_t tag = kTagProp;
    std::uint32_t sub_tag = 0;
    std::uint8_t ccd = 0;
    std::uint8_t kinematic = 0;
    std::uint8_t can_sleep = 0;
};

struct BodyDesc {
    std::uint32_t has_centre_of_mass = 0;
    Vec3 centre_of_mass;
    ShapeKind shape = ShapeKind::Box;
    Vec3 dimensions;  // box: half extents; cylinder: radius, half height; ball: radius
    Quat rotation;
    Vec3 position;
    std::uint32_t inertia_kind = 0;  // 1: `inertia` holds the tensor
    std::array<float, 9> inertia{};  // row by row
    std::uint32_t tag = kTagProp;
    std::uint32_t sub_tag = 0;
    Vec3 collider_offset;
    float mass = 0.0f;
    float friction = 0.0f;
    float restitution = 0.0f;
    float linear_damping = 0.0f;
    float angular_damping = 0.0f;
    Vec3 linear_velocity;
    Vec3 angular_velocity;
    std::uint8_t ccd = 0;
    std::uint8_t kinematic = 0;
    std::uint8_t can_sleep = 0;
    std::uint8_t report = 0;
    BodyClass body_class = BodyClass::Dynamic;

    // A prop box: half extents 0.5, mass 50, friction 0.6, restitution 0.2, can sleep.
    static BodyDesc default_box();
    // A loose piece of debris of the given full size; never smaller than 0.1 x 0.06 x 0.1, at least 4 kg.
    static BodyDesc debris_box(std::uint32_t sub_tag, Vec3 position, Vec3 size, Vec3 linear_velocity,
                               Vec3 angular_velocity);
    static BodyDesc from_spec(const BodySpec& spec);
};

// Inertia tensor (row by row) of a solid box of mass m and half extents h about a centre of mass
// that lies d away from the box centre.
std::array<double, 9> box_inertia(double m, Vec3 half, Vec3 d);

// Assigns the entries of a 3x3 tensor to the three axes, largest magnitudes first, one per row
// and column; the result for a column keeps the sign of the entry taken there.
std::array<float, 3> match_axes(const std::array<float, 9>& tensor);

struct BodyMass {
    float mass = 0.0f;
    Vec3 centre_of_mass;
    std::array<float, 3> inertia{};
};

}  // namespace dv::physics
