#include "dv-vehicle/suspension.hpp"

#include "dv-vehicle/maths.hpp"
#include "dv-vehicle/ramp.hpp"

#include <algorithm>
#include <cmath>

namespace dv::vehicle {

namespace {

constexpr double kG = 9.81;
constexpr double kBumpTravel = 0.28;  // compression where the bump stop begins
constexpr double kExtraReach = 0.55;  // ray reach below the rest length

using V3 = std::array<double, 3>;

V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

SuspensionResult suspension_pass(Vehicle& v, physics::Physics& world, const BodyHandle& body,
                                 const SuspensionInput& in) {
    SuspensionResult out;
    const auto& q = in.rotation;
    const V3 up = quat_rotate(q, {0, 1, 0});
    const V3 down = up[1] > 0.6 ? V3{-up[0], -up[1], -up[2]} : V3{0, -1, 0};
    const double t = vehicle::hypot(in.velocity[0], in.velocity[2]);
    const double u = in.velocity[0] * std::sin(v.heading) + in.velocity[2] * std::cos(v.heading);
    const double dt = in.dt;
    const double n = double(std::max<std::size_t>(v.wheels.size(), 1));
    const double m = v.handling.mass;
    const double max_close = dt * (1.6 + 0.08 * t);
    const double rise_gate = 0.12 * t;
    const bool fast_upright = t > 4.0 && up[1] > 0.8;
    const double weight = m * kG;
    const double pull = -0.35 * weight / n;
    const double bump_gain = 13.0 * weight;
    const double overload = 2.5 * weight;
    const bool fast = t > 10.0;
    const bool jump_flight = in.air_time > 0.0 && in.jump_active;
    int count = 0;

    for (WheelState& w : v.wheels) {
        const V3 mount = quat_rotate(q, {w.mount_x, w.rest_length, w.mount_z});
        const V3 P = {in.position[0] + mount[0], in.position[1] + mount[1], in.position[2] + mount[2]};
        const float L = float(w.rest_length + kExtraReach);
        const auto origin = relative_position_f32(body.origin_x, body.origin_z, P[0], P[1], P[2]);
        const physics::RayHit ray = world.raycast({origin[0], origin[1], origin[2]},
                                                  {float(down[0]), float(down[1]), float(down[2])}, L);
        const bool hit = ray.hit;
        double d = hit ? double(ray.distance) : double(L) + 1.0;
        const double yc = P[1] + d * down[1];

        const double g = hit && std::isfinite(w.last_contact_height) && dt > 0.0 ? (yc - w.last_contact_height) / dt : 0.0;
        double rise = 0.0;
        if (hit && ray.normal.y > 0.64) {
            rise = std::isnan(w.ground_rise_speed) ? g : std::max(0.0, std::min(w.ground_rise_speed, g));
        }
        w.last_contact_height = hit ? yc : NAN;
        w.ground_rise_speed = g;

        const bool leading = w.steered ? u >= 0.0 : u < 0.0;
        const auto [lip, value] = update_lip(w.lip, yc, dt, up[1] > 0.8 && hit && w.on_ground);
        if (lip && leading && value > out.best_lip) {
            out.best_lip = value;
            out.lip_x = P[0] + d * down[0];
            out.lip_z = P[2] + d * down[2];
            out.lip_y = yc;
        }

        const bool previous_hit = w.previous_ray_distance.has_value();
        const double k = previous_hit ? *w.previous_ray_distance - d : 0.0;
        double margin = 0.03;
        bool snap = false;
        if (w.previous_distance && *w.previous_distance > d) {
            if (up[1] > 0.6 && !w.on_ground) {
                // A wheel landing upright takes the ground at once.
                snap = true;
            } else {
                const double e = hit && previous_hit && fast ? std::max(0.0, std::min(k, w.compression_rate)) : 0.0;
                d = std::max(d, *w.previous_distance - max_close - e);
            }
        }
        if (!snap && t > 6.0 && w.on_ground && !jump_flight) margin = 0.22;
        w.previous_distance = d;
        w.previous_ray_distance = hit ? std::optional<double>(ray.distance) : std::nullopt;
        w.compression_rate = k;
        w.load = 0.0;
        const double c = w.rest_length - d;
        w.compression = c;
        w.on_ground = c > -margin ? 1 : 0;
        if (!w.on_ground) continue;

        const V3 r = quat_rotate(q, {w.mount_x, w.rest_length - v.mass_centre_y, w.mount_z - v.mass_centre_z});
        if (c > 0.4 && rise > rise_gate && fast_upright && leading && 0.9 * t < std::fabs(u) && !v.drifting) {
            out.kick = std::max(out.kick, rise - (in.velocity[1] + in.spin[2] * r[0] - in.spin[0] * r[2]));
        }
        if (up[1] > 0.6 && hit) {
            const double cx = P[0] + d * down[0], cz = P[2] + d * down[2];
            for (int slot : {w.steered ? 0 : 1, w.mount_x > 0.0 ? 2 : 3}) {
                out.slots[slot].x += cx;
                out.slots[slot].z += cz;
                out.slots[slot].y += yc;
                out.slots[slot].count += 1;
            }
        }
        const V3 wr = cross(in.spin, r);
        const V3 vp = {in.velocity[0] + wr[0], in.velocity[1] + wr[1], in.velocity[2] + wr[2]};
        const double s = dot(vp, down);
        double F = c < 0.0 ? pull : std::max(c, 0.0) * v.spring_rate + s * v.damper_rate;
        const double F0 = in.jump_active ? 0.0 : F;
        if (in.velocity[1] > 0.0 && c < kBumpTravel && in.air_time > 0.0) F = F0;
        const double B = std::max(c - kBumpTravel, 0.0) * bump_gain * std::max(s, 0.0) / n;
        F = std::max(std::min(F + B, B + overload), -weight);
        if (!std::isfinite(F)) F = 0.0;
        w.load = std::max(F, 0.0);
        (w.steered ? out.front_load : out.rear_load) += w.load;
        ++count;
        world.add_force_at(body.body_id, {float(F * up[0]), float(F * up[1]), float(F * up[2])},
                           body.centre_of_mass_world(world));
    }

    if (up[1] < 0.35) {
        v.contacts = 0;
        out.contacts = 0;
        out.grounded = false;
        return out;
    }
    v.contacts = count;
    out.contacts = count;
    out.grounded = count >= 2;
    const auto& sl = out.slots;
    if (v.wheels.size() == 4 && count == 4 && up[1] > 0.6 && sl[0].count > 0 && sl[1].count > 0 && sl[2].count > 0 &&
        sl[3].count > 0) {
        auto mean = [](const ContactSlot& c) { return V3{c.x / c.count, c.y / c.count, c.z / c.count}; };
        const V3 f = mean(sl[0]), b = mean(sl[1]), r = mean(sl[2]), l = mean(sl[3]);
        const double sh = std::sin(v.heading), ch = std::cos(v.heading);
        const double X = sh * (f[0] - b[0]) + ch * (f[2] - b[2]);
        const double Y = ch * (r[0] - l[0]) - sh * (r[2] - l[2]);
        if (X > 0.5 && std::fabs(Y) > 0.5) {
            const double a = (f[1] - b[1]) / X, bb = (r[1] - l[1]) / Y;
            const double gx = sh * a + ch * bb, gz = ch * a - sh * bb;
            const double sl_len = vehicle::hypot(gx, gz);
            const double x = std::clamp((sl_len - 0.08) / 0.06, 0.0, 1.0);
            const double beta = x * x * (3.0 - 2.0 * x);
            if (beta > 0.0) {
                const double k = beta * (sl_len > 0.45 ? 0.45 / sl_len : 1.0);
                const double nx = -k * gx, nz = -k * gz;
                const double len = std::sqrt(nx * nx + 1.0 + nz * nz);
                out.slope_normal = V3{nx / len, 1.0 / len, nz / len};
            }
            out.lateral_threshold = 0.09 - 0.06 * beta;
        }
    }
    return out;
}

}  // namespace dv::vehicle
