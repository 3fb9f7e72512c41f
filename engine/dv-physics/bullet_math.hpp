#pragma once
// Conversions between the world's plain records and Bullet's maths types (single precision).
#include "dv-physics/types.hpp"

#include <LinearMath/btTransform.h>

namespace dv::physics {

inline btVector3 to_bt(Vec3 v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 from_bt(const btVector3& v) { return Vec3{v.x(), v.y(), v.z()}; }
inline btQuaternion to_bt(Quat q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat from_bt(const btQuaternion& q) { return Quat{q.x(), q.y(), q.z(), q.w()}; }
inline btTransform to_bt(Quat q, Vec3 p) { return btTransform(to_bt(q), to_bt(p)); }

}  // namespace dv::physics
