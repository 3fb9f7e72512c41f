#include "dv-physics/query.hpp"

#include "dv-core/num.hpp"
#include "dv-physics/bullet_math.hpp"

#include <btBulletCollisionCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dv::physics {

std::int32_t QueryGrid::cell_of(float c) { return saturating_cast<std::int32_t>(std::floor(double(c) / kCellSize)); }

Bounds shape_bounds(const btCollisionShape& shape, Quat rotation, Vec3 translation) {
    btVector3 lo, hi;
    shape.getAabb(to_bt(rotation, translation), lo, hi);
    return Bounds{from_bt(lo), from_bt(hi)};
}

namespace {

std::uint64_t cell_span(std::int32_t lo, std::int32_t hi) { return std::uint64_t(std::int64_t(hi) - lo + 1); }

}  // namespace

void QueryGrid::list_in_cells(std::uint32_t id) {
    const Bounds& b = entries_[id].bounds;
    const std::int32_t x0 = cell_of(b.min.x), x1 = cell_of(b.max.x);
    const std::int32_t z0 = cell_of(b.min.z), z1 = cell_of(b.max.z);
    const std::uint64_t sx = cell_span(x0, x1), sz = cell_span(z0, z1);
    if (!(b.min.x <= b.max.x && b.min.z <= b.max.z) || sx > kMaxEntryCells || sz > kMaxEntryCells ||
        sx * sz > kMaxEntryCells) {
        oversize_.push_back(id);
        return;
    }
    for (std::int64_t cx = x0; cx <= x1; ++cx) {
        for (std::int64_t cz = z0; cz <= z1; ++cz) cells_[{std::int32_t(cx), std::int32_t(cz)}].push_back(id);
    }
}

void QueryGrid::unlist_from_cells(std::uint32_t id) {
    if (auto it = std::find(oversize_.begin(), oversize_.end(), id); it != oversize_.end()) {
        oversize_.erase(it);
        return;
    }
    const Bounds& b = entries_[id].bounds;
    const std::int32_t x0 = cell_of(b.min.x), x1 = cell_of(b.max.x);
    const std::int32_t z0 = cell_of(b.min.z), z1 = cell_of(b.max.z);
    for (std::int64_t cx = x0; cx <= x1; ++cx) {
        for (std::int64_t cz = z0; cz <= z1; ++cz) {
            auto it = cells_.find({std::int32_t(cx), std::int32_t(cz)});
            if (it == cells_.end()) continue;
            std::erase(it->second, id);
            if (it->second.empty()) cells_.erase(it);
        }
    }
}

std::uint32_t QueryGrid::insert(std::shared_ptr<const btCollisionShape> shape, Quat rotation, Vec3 translation) {
    Entry e;
    e.bounds = shape_bounds(*shape, rotation, translation);
    e.shape = std::move(shape);
    e.rotation = rotation;
    e.translation = translation;
    std::uint32_t id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
        entries_[id] = std::move(e);
    } else {
        id = std::uint32_t(entries_.size());
        entries_.push_back(std::move(e));
    }
    list_in_cells(id);
    return id;
}

void QueryGrid::remove(std::uint32_t id) {
    if (id >= entries_.size() || !entries_[id].shape) return;
    unlist_from_cells(id);
    entries_[id] = Entry{};
    free_.push_back(id);
}

void QueryGrid::shift(Vec3 d) {
    cells_.clear();
    oversize_.clear();
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
        Entry& e = entries_[id];
        if (!e.shape) continue;
        e.bounds.min = {e.bounds.min.x - d.x, e.bounds.min.y - d.y, e.bounds.min.z - d.z};
        e.bounds.max = {e.bounds.max.x - d.x, e.bounds.max.y - d.y, e.bounds.max.z - d.z};
        e.translation = {e.translation.x - d.x, e.translation.y - d.y, e.translation.z - d.z};
        list_in_cells(id);
    }
}

const std::vector<std::uint32_t>* QueryGrid::cell(std::int32_t cx, std::int32_t cz) const {
    auto it = cells_.find({cx, cz});
    return it == cells_.end() ? nullptr : &it->second;
}

namespace {

// Slab test of the ray against a box for t in [0, t_max].
bool slab_hits(const Bounds& b, Vec3 o, Vec3 d, float t_max) {
    double lo = 0.0, hi = t_max;
    const float os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    const float mins[3] = {b.min.x, b.min.y, b.min.z}, maxs[3] = {b.max.x, b.max.y, b.max.z};
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(ds[a]) < 1e-12f) {
            if (os[a] < mins[a] || os[a] > maxs[a]) return false;
            continue;
        }
        double t0 = (double(mins[a]) - os[a]) / ds[a], t1 = (double(maxs[a]) - os[a]) / ds[a];
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        if (lo > hi) return false;
    }
    return true;
}

// Ray against an axis-aligned box centred at the origin (local frame), solid.
bool ray_local_box(const btVector3& h, const btVector3& o, const btVector3& d, float t_max, float& t, btVector3& n) {
    double lo = 0.0, hi = t_max;
    int axis = -1;
    double sign = 0.0;
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(d[a]) < 1e-12) {
            if (o[a] < -h[a] || o[a] > h[a]) return false;
            continue;
        }
        double t0 = (-double(h[a]) - o[a]) / d[a], t1 = (double(h[a]) - o[a]) / d[a];
        double s = -1.0;
        if (t0 > t1) {
            std::swap(t0, t1);
            s = 1.0;
        }
        if (t0 > lo) {
            lo = t0;
            axis = a;
            sign = s;
        }
        hi = std::min(hi, t1);
        if (lo > hi) return false;
    }
    t = float(lo);
    n = btVector3(0, 0, 0);
    if (axis >= 0) n[axis] = btScalar(sign);
    return true;
}

bool ray_local_ball(double r, const btVector3& o, const btVector3& d, float t_max, float& t, btVector3& n) {
    const double c = double(o.dot(o)) - r * r;
    if (c <= 0.0) {
        t = 0.0f;
        n = btVector3(0, 0, 0);
        return true;
    }
    const double b = o.dot(d);
    const double disc = b * b - c;
    if (b > 0.0 || disc < 0.0) return false;
    const double hit = -b - std::sqrt(disc);
    if (hit > t_max) return false;
    t = float(hit);
    n = (o + d * btScalar(hit)) / btScalar(r);
    return true;
}

// Cylinder along y with radius r and half height hh.
bool ray_local_cylinder(double r, double hh, const btVector3& o, const btVector3& d, float t_max, float& t,
                        btVector3& n) {
    const double r2 = r * r;
    const double ox = o.x(), oz = o.z(), dx = d.x(), dz = d.z();
    if (ox * ox + oz * oz <= r2 && std::fabs(o.y()) <= hh) {
        t = 0.0f;
        n = btVector3(0, 0, 0);
        return true;
    }
    double best = std::numeric_limits<double>::infinity();
    btVector3 best_n;
    const double a = dx * dx + dz * dz;
    if (a > 1e-18) {
        const double b = ox * dx + oz * dz, c = ox * ox + oz * oz - r2;
        const double disc = b * b - a * c;
        if (disc >= 0.0) {
            const double s = (-b - std::sqrt(disc)) / a;
            const double y = o.y() + s * d.y();
            if (s >= 0.0 && std::fabs(y) <= hh) {
                best = s;
                best_n = btVector3(btScalar((ox + s * dx) / r), 0, btScalar((oz + s * dz) / r));
            }
        }
    }
    if (std::fabs(d.y()) > 1e-12) {
        for (double cap : {hh, -hh}) {
            const double s = (cap - o.y()) / d.y();
            if (s < 0.0 || s >= best) continue;
            const double x = ox + s * dx, z = oz + s * dz;
            if (x * x + z * z <= r2) {
                best = s;
                best_n = btVector3(0, btScalar(cap > 0 ? 1 : -1), 0);
            }
        }
    }
    if (!(best <= t_max)) return false;
    t = float(best);
    n = best_n;
    return true;
}

struct NearestTriangle : btTriangleRaycastCallback {
    NearestTriangle(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to) {}
    btScalar reportHit(const btVector3& n, btScalar fraction, int, int) override {
        if (fraction < best) {
            best = fraction;
            normal = n;
        }
        return fraction;
    }
    btScalar best = 1.0f;
    btVector3 normal{0, 0, 0};
};

}  // namespace

bool ray_shape(const btCollisionShape& shape, Quat rotation, Vec3 translation, Vec3 origin, Vec3 unit_dir,
               float max_distance, float& distance, Vec3& normal) {
    const btTransform pose = to_bt(rotation, translation);
    const btTransform inv = pose.inverse();
    const btVector3 o = inv * to_bt(origin);
    const btVector3 d = inv.getBasis() * to_bt(unit_dir);
    float t = 0.0f;
    btVector3 n;
    bool hit = false;
    switch (shape.getShapeType()) {
        case BOX_SHAPE_PROXYTYPE:
            hit = ray_local_box(static_cast<const btBoxShape&>(shape).getHalfExtentsWithMargin(), o, d, max_distance,
                                t, n);
            break;
        case SPHERE_SHAPE_PROXYTYPE:
            hit = ray_local_ball(static_cast<const btSphereShape&>(shape).getRadius(), o, d, max_distance, t, n);
            break;
        case CYLINDER_SHAPE_PROXYTYPE: {
            const btVector3 h = static_cast<const btCylinderShape&>(shape).getHalfExtentsWithMargin();
            hit = ray_local_cylinder(h.x(), h.y(), o, d, max_distance, t, n);
            break;
        }
        case TRIANGLE_MESH_SHAPE_PROXYTYPE: {
            const btVector3 to = o + d * max_distance;
            NearestTriangle cb(o, to);
            const_cast<btBvhTriangleMeshShape&>(static_cast<const btBvhTriangleMeshShape&>(shape))
                .performRaycast(&cb, o, to);
            if (cb.best < 1.0f) {
                hit = true;
                t = cb.best * max_distance;
                n = cb.normal;
            }
            break;
        }
        default:
            break;
    }
    if (!hit) return false;
    if (n.length2() > 0.0f) n.normalize();
    distance = t;
    normal = from_bt(pose.getBasis() * n);
    return true;
}

RayHit QueryGrid::raycast(Vec3 origin, Vec3 direction, float max_distance) const {
    RayHit out;
    const double len = std::sqrt(double(direction.x) * direction.x + double(direction.y) * direction.y +
                                 double(direction.z) * direction.z);
    if (!(max_distance > 0.0f) || !(len >= 1e-9) || !std::isfinite(len)) return out;
    const Vec3 u{float(direction.x / len), float(direction.y / len), float(direction.z / len)};
    const Vec3 end{origin.x + u.x * max_distance, origin.y + u.y * max_distance, origin.z + u.z * max_distance};
    const std::int64_t x0 = cell_of(std::min(origin.x, end.x)), x1 = cell_of(std::max(origin.x, end.x));
    const std::int64_t z0 = cell_of(std::min(origin.z, end.z)), z1 = cell_of(std::max(origin.z, end.z));
    const std::uint64_t span_x = std::uint64_t(x1 - x0 + 1), span_z = std::uint64_t(z1 - z0 + 1);
    // Each span fits in 33 bits, so the product is only formed when both are small.
    const std::uint64_t count =
        span_x > kMaxRayCells || span_z > kMaxRayCells ? kMaxRayCells + 1 : span_x * span_z;

    std::vector<std::uint32_t> candidates;
    if (count > kMaxRayCells) {
        for (std::uint32_t id = 0; id < entries_.size(); ++id) candidates.push_back(id);
    } else if (count == 1 && oversize_.empty()) {
        if (const auto* c = cell(std::int32_t(x0), std::int32_t(z0))) candidates = *c;
    } else {
        candidates = oversize_;
        for (std::int64_t cx = x0; cx <= x1; ++cx) {
            for (std::int64_t cz = z0; cz <= z1; ++cz) {
                if (const auto* c = cell(std::int32_t(cx), std::int32_t(cz))) {
                    candidates.insert(candidates.end(), c->begin(), c->end());
                }
            }
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }

    float best = max_distance;
    Vec3 best_normal;
    for (std::uint32_t id : candidates) {
        const Entry& e = entries_[id];
        if (!e.shape) continue;
        const float t_max = out.hit ? best : max_distance;
        if (!slab_hits(e.bounds, origin, u, t_max)) continue;
        float t;
        Vec3 n;
        if (ray_shape(*e.shape, e.rotation, e.translation, origin, u, t_max, t, n) && (!out.hit || t < best)) {
            out.hit = true;
            best = t;
            best_normal = n;
        }
    }
    if (!out.hit) return out;
    if (best_normal.x * u.x + best_normal.y * u.y + best_normal.z * u.z > 0.0f) {
        best_normal = {-best_normal.x, -best_normal.y, -best_normal.z};
    }
    out.point = {origin.x + u.x * best, origin.y + u.y * best, origin.z + u.z * best};
    out.normal = best_normal;
    out.distance = best;
    return out;
}

}  // namespace dv::physics
