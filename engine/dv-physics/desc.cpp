#include "dv-physics/desc.hpp"

#include <algorithm>
#include <cmath>

namespace dv::physics {

Quat normalised(Quat q) {
    const double n2 = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    if (!(n2 > 0.0) || !std::isfinite(n2)) return Quat{};
    const double inv = 1.0 / std::sqrt(n2);
    return Quat{float(q.x * inv), float(q.y * inv), float(q.z * inv), float(q.w * inv)};
}

const char* body_tag_label(std::uint32_t tag) {
    static constexpr const char* kLabels[] = {"player", "car", "traffic", "police", "prop", "debris", "static"};
    return kLabels[std::min<std::uint32_t>(tag, 6)];
}

BodyDesc BodyDesc::default_box() {
    BodyDesc d;
    d.shape = ShapeKind::Box;
    d.dimensions = {0.5f, 0.5f, 0.5f};
    d.mass = 50.0f;
    d.friction = 0.6f;
    d.restitution = 0.2f;
    d.linear_damping = 0.05f;
    d.angular_damping = 0.2f;
    d.tag = kTagProp;
    d.body_class = BodyClass::Dynamic;
    d.can_sleep = 1;
    return d;
}

BodyDesc BodyDesc::debris_box(std::uint32_t sub_tag, Vec3 position, Vec3 size, Vec3 linear_velocity,
                              Vec3 angular_velocity) {
    BodyDesc d = default_box();
    // fmax also turns a NaN size into the floor value.
    d.dimensions = {std::fmax(size.x * 0.5f, 0.05f), std::fmax(size.y * 0.5f, 0.03f), std::fmax(size.z * 0.5f, 0.05f)};
    d.mass = std::fmax(120.0f * size.x * size.y * size.z, 4.0f);
    d.position = position;
    d.linear_velocity = linear_velocity;
    d.angular_velocity = angular_velocity;
    d.tag = kTagDebris;
    d.sub_tag = sub_tag;
    d.body_class = BodyClass::LightDynamic;
    d.report = 1;
    return d;
}

BodyDesc BodyDesc::from_spec(const BodySpec& s) {
    BodyDesc d;
    d.shape = ShapeKind::Box;
    d.dimensions = s.half_extents;
    d.rotation = s.rotation;
    d.position = s.position;
    if (!(s.centre_of_mass == s.collider_offset)) {
        d.has_centre_of_mass = 1;
        d.centre_of_mass = s.centre_of_mass;
    }
    d.tag = s.tag;
    d.sub_tag = s.sub_tag;
    d.collider_offset = s.collider_offset;
    d.mass = s.mass;
    d.friction = s.friction;
    d.restitution = s.restitution;
    d.linear_damping = s.linear_damping;
    d.angular_damping = s.angular_damping;
    d.ccd = s.ccd;
    d.kinematic = s.kinematic;
    d.can_sleep = s.can_sleep;
    d.body_class = s.tag == kTagDebris ? BodyClass::LightDynamic
                   : s.tag == kTagStatic ? BodyClass::Fixed
                                         : BodyClass::Dynamic;
    return d;
}

std::array<double, 9> box_inertia(double m, Vec3 h, Vec3 d) {
    const double sx = 2.0 * h.x, sy = 2.0 * h.y, sz = 2.0 * h.z;
    const double dx = d.x, dy = d.y, dz = d.z;
    const double e = dx * dx + dy * dy + dz * dz;
    return {
        m * (e - dx * dx) + m * (sy * sy + sz * sz) / 12.0, -m * dx * dy, -m * dx * dz,
        -m * dy * dx, m * (e - dy * dy) + m * (sz * sz + sx * sx) / 12.0, -m * dy * dz,
        -m * dz * dx, -m * dz * dy, m * (e - dz * dz) + m * (sx * sx + sy * sy) / 12.0,
    };
}

std::array<float, 3> match_axes(const std::array<float, 9>& t) {
    struct Entry {
        int row, col;
        float mag;
    };
    std::array<Entry, 9> e{};
    for (int i = 0; i < 9; ++i) e[i] = {i / 3, i % 3, std::fabs(t[i])};
    std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.mag > b.mag; });
    bool row_taken[3] = {}, col_taken[3] = {};
    std::array<float, 3> out{};
    for (const Entry& x : e) {
        if (row_taken[x.row] || col_taken[x.col]) continue;
        row_taken[x.row] = col_taken[x.col] = true;
        out[x.col] = t[x.row * 3 + x.col];
    }
    return out;
}

}  // namespace dv::physics
