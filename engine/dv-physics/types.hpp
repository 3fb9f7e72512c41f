#pragma once
// Plain records the physics world hands out: vectors, rotations and poses in the physics frame
// (the game's world frame minus the floating origin), y up, f32 throughout.
#include <cstdint>

namespace dv::physics {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// Unit quaternion stored x, y, z, w.
struct Quat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    friend bool operator==(const Quat&, const Quat&) = default;
};

struct BodyPose {
    Quat rotation;
    Vec3 position;
    friend bool operator==(const BodyPose&, const BodyPose&) = default;
};

// A zero (or non-finite) quaternion becomes the identity; anything else is scaled to unit length.
Quat normalised(Quat q);

// What kind of thing a body is; travels on every contact record.
enum BodyTag : std::uint32_t {
    kTagPlayer = 0,
    kTagCar = 1,
    kTagTraffic = 2,
    kTagPolice = 3,
    kTagProp = 4,
    kTagDebris = 5,
    kTagStatic = 6,
};

// The label used in step diagnostics; tags above 5 read "static".
const char* body_tag_label(std::uint32_t tag);

struct RayHit {
    bool hit = false;
    Vec3 point;
    Vec3 normal;  // never points along the ray
    float distance = 0.0f;
};

}  // namespace dv::physics
