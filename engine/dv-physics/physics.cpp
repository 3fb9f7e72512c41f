#include "dv-physics/impl.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace dv::physics {

namespace {

constexpr std::uint32_t kSolverAll = 0xffffffffu;
// Bullet's default restitution rule is the product; the world combines by maximum.
btScalar restitution_max(const btCollisionObject* a, const btCollisionObject* b) {
    return std::max(a->getRestitution(), b->getRestitution());
}

// Contacts on tile meshes go through Bullet's internal-edge correction, so that a car rolling
// across the shared edge of two triangles does not catch on it.
bool contact_added(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                   const btCollisionObjectWrapper* w1, int part1, int index1) {
    auto is_mesh = [](const btCollisionObjectWrapper* w) {
        return w->getCollisionObject()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
    };
    if (is_mesh(w1)) {
        btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    } else if (is_mesh(w0)) {
        btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
    }
    return false;
}

// Bullet keeps these two rules in process-wide hooks; every world wants the same ones.
void install_bullet_hooks() {
    static std::once_flag once;
    std::call_once(once, [] {
        gCalculateCombinedRestitutionCallback = restitution_max;
        gContactAddedCallback = contact_added;
    });
}

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
float positive_dim(float v) { return std::isfinite(v) && v > 0.001f ? v : 0.001f; }
Vec3 finite_vec(Vec3 v) { return {finite_or(v.x, 0.0f), finite_or(v.y, 0.0f), finite_or(v.z, 0.0f)}; }

std::shared_ptr<btCollisionShape> make_shape(ShapeKind kind, Vec3 dims) {
    switch (kind) {
        case ShapeKind::Cylinder:
            return std::make_shared<btCylinderShape>(
                btVector3(positive_dim(dims.x), positive_dim(dims.y), positive_dim(dims.x)));
        case ShapeKind::Ball:
            return std::make_shared<btSphereShape>(positive_dim(dims.x));
        case ShapeKind::Box:
        default:
            return std::make_shared<btBoxShape>(btVector3(positive_dim(dims.x), positive_dim(dims.y), positive_dim(dims.z)));
    }
}

}  // namespace

const ColliderInfo& info_of(const btCollisionObject& o) { return *static_cast<const ColliderInfo*>(o.getUserPointer()); }

bool Dispatcher::needsResponse(const btCollisionObject* a, const btCollisionObject* b) {
    if (!btCollisionDispatcher::needsResponse(a, b)) return false;
    const ColliderInfo& x = info_of(*a);
    const ColliderInfo& y = info_of(*b);
    return (x.solver_membership & y.solver_filter) != 0 && (y.solver_membership & x.solver_filter) != 0;
}

PhysicsWorld::Impl::Impl(const PhysicsConfig& c) : config(c) {
    install_bullet_hooks();
    world = std::make_unique<DynamicsWorld>(*this, &dispatcher, &broadphase, &solver, &collision_config);
    world->setGravity(to_bt(config.gravity));
    btContactSolverInfo& si = world->getSolverInfo();
    si.m_timeStep = 1.0f / 60.0f;
    si.m_numIterations = 4;
    si.m_minimumSolverBatchSize = 128;
    si.m_linearSlop = 0.001f;
    si.m_maxErrorReduction = 10.0f;
    world->getDispatchInfo().m_allowedCcdPenetration = 0.002f;
}

PhysicsWorld::Impl::~Impl() {
    // Closing the job channel ends the worker.
    worker = CookWorker{};
    for (auto& [key, tile] : tiles) {
        for (StaticCollider* c : tile.colliders) {
            world->removeCollisionObject(c);
            delete c;
        }
    }
    for (BodySlot& s : slots) {
        if (s.state != 2 && s.body) {
            world->removeRigidBody(s.body);
            delete s.body;
        }
    }
}

void PhysicsWorld::Impl::forget_pairs(const btCollisionObject* o) {
    auto touches = [o](const PairKey& k) { return k.a == o || k.b == o; };
    std::erase_if(pairs_now, touches);
    std::erase_if(pairs_before, touches);
}

Body* PhysicsWorld::Impl::body_at(std::uint32_t slot) const {
    if (slot >= slots.size() || slots[slot].state == 2) return nullptr;
    return slots[slot].body;
}

BodyPose PhysicsWorld::Impl::pose_of(const Body& b) const {
    const btTransform& t = b.getWorldTransform();
    const btVector3 origin = t.getOrigin() - t.getBasis() * to_bt(b.com);
    return BodyPose{from_bt(t.getRotation()), from_bt(origin)};
}

void PhysicsWorld::Impl::set_groups(Body& b, std::uint32_t membership, std::uint32_t filter) {
    b.membership = membership;
    b.filter = filter;
    if (btBroadphaseProxy* proxy = b.getBroadphaseHandle()) {
        if (std::uint32_t(proxy->m_collisionFilterGroup) == membership &&
            std::uint32_t(proxy->m_collisionFilterMask) == filter) {
            return;
        }
        proxy->m_collisionFilterGroup = int(membership);
        proxy->m_collisionFilterMask = int(filter);
        broadphase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &dispatcher);
    }
}

void PhysicsWorld::Impl::apply_ccd(Body& b, bool on) {
    b.ccd = on;
    b.setCcdMotionThreshold(on ? b.ccd_radius : 0.0f);
    b.setCcdSweptSphereRadius(on ? b.ccd_radius : 0.0f);
}

PhysicsWorld::PhysicsWorld() : PhysicsWorld(PhysicsConfig{}) {}
PhysicsWorld::PhysicsWorld(const PhysicsConfig& config) : impl_(std::make_unique<Impl>(config)) {}
PhysicsWorld PhysicsWorld::with_config(const PhysicsConfig& config) { return PhysicsWorld(config); }
PhysicsWorld::~PhysicsWorld() = default;
PhysicsWorld::PhysicsWorld(PhysicsWorld&&) noexcept = default;
PhysicsWorld& PhysicsWorld::operator=(PhysicsWorld&&) noexcept = default;

std::uint32_t PhysicsWorld::add_body(const BodySpec& spec) { return add_body(BodyDesc::from_spec(spec)); }

std::uint32_t PhysicsWorld::add_body(const BodyDesc& desc_in) {
    Impl& w = *impl_;
    std::uint32_t id;
    if (!w.free_slots.empty()) {
        id = w.free_slots.back();
        w.free_slots.pop_back();
    } else {
        id = std::uint32_t(w.slots.size());
        w.slots.push_back(BodySlot{});
    }

    BodyDesc d = desc_in;
    d.position = finite_vec(d.position);
    d.collider_offset = finite_vec(d.collider_offset);
    d.centre_of_mass = finite_vec(d.centre_of_mass);
    const Quat rot = normalised(d.rotation);
    const bool fixed = d.body_class == BodyClass::Fixed;
    const bool kinematic = !fixed && d.kinematic;
    const bool dynamic = !fixed && !kinematic;
    const float mass = std::isfinite(d.mass) ? std::max(d.mass, 0.001f) : 0.001f;
    const bool explicit_mass = d.has_centre_of_mass == 1 || d.inertia_kind == 1;

    std::shared_ptr<btCollisionShape> prim = make_shape(d.shape, d.dimensions);
    Vec3 com = d.collider_offset;
    btVector3 inertia(0, 0, 0);
    if (dynamic) {
        if (explicit_mass) {
            if (d.has_centre_of_mass == 1) com = d.centre_of_mass;
            if (d.inertia_kind == 1) {
                inertia = btVector3(d.inertia[0], d.inertia[4], d.inertia[8]);
            } else if (d.shape == ShapeKind::Box) {
                const Vec3 off{com.x - d.collider_offset.x, com.y - d.collider_offset.y, com.z - d.collider_offset.z};
                const auto t = box_inertia(mass, {positive_dim(d.dimensions.x), positive_dim(d.dimensions.y),
                                                  positive_dim(d.dimensions.z)}, off);
                inertia = btVector3(btScalar(t[0]), btScalar(t[4]), btScalar(t[8]));
            } else {
                inertia = btVector3(0.1f * mass, 0.1f * mass, 0.1f * mass);
            }
            for (int a = 0; a < 3; ++a) {
                if (!std::isfinite(inertia[a]) || inertia[a] < 1e-6f) inertia[a] = 1e-6f;
            }
        } else {
            prim->calculateLocalInertia(mass, inertia);
        }
    }

    std::shared_ptr<btCollisionShape> compound;
    const btVector3 child_offset = to_bt(d.collider_offset) - to_bt(com);
    btCollisionShape* used = prim.get();
    if (!child_offset.fuzzyZero()) {
        auto c = std::make_shared<btCompoundShape>(false, 1);
        c->addChildShape(btTransform(btQuaternion::getIdentity(), child_offset), prim.get());
        compound = c;
        used = c.get();
    }

    btRigidBody::btRigidBodyConstructionInfo ci(dynamic ? mass : 0.0f, nullptr, used, inertia);
    ci.m_friction = std::sqrt(std::max(finite_or(d.friction, 0.0f), 0.0f));
    ci.m_restitution = finite_or(d.restitution, 0.0f);
    if (!fixed) {
        ci.m_linearDamping = std::clamp(finite_or(d.linear_damping, 0.0f), 0.0f, 1.0f);
        ci.m_angularDamping = std::clamp(finite_or(d.angular_damping, 0.0f), 0.0f, 1.0f);
    }
    const btTransform body_pose = to_bt(rot, d.position);
    ci.m_startWorldTransform = btTransform(body_pose.getBasis(), body_pose * to_bt(com));

    auto* b = new Body(ci);
    b->info = ColliderInfo{id, d.tag, d.sub_tag, d.tag <= 4 ? 2u : 1u, kSolverAll, d.tag == kTagPlayer};
    b->setUserPointer(&b->info);
    b->shape = std::move(prim);
    b->compound = std::move(compound);
    b->com = com;
    b->collider_offset = d.collider_offset;
    b->fixed = fixed;
    b->kinematic = kinematic;
    {
        const Vec3 h = d.dimensions;
        const float smallest = d.shape == ShapeKind::Box ? std::min({positive_dim(h.x), positive_dim(h.y), positive_dim(h.z)})
                                                         : positive_dim(h.x);
        b->ccd_radius = smallest * 0.5f;
    }
    if (fixed) {
        b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    } else {
        if (kinematic) {
            b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            b->kin_linear = finite_vec(d.linear_velocity);
            b->kin_angular = finite_vec(d.angular_velocity);
        }
        b->setLinearVelocity(to_bt(finite_vec(d.linear_velocity)));
        b->setAngularVelocity(to_bt(finite_vec(d.angular_velocity)));
        if (!d.can_sleep || kinematic) b->setActivationState(DISABLE_DEACTIVATION);
        w.apply_ccd(*b, d.ccd != 0);
    }

    const std::uint32_t membership = fixed ? 1 : d.body_class == BodyClass::Dynamic ? 2 : 4;
    const std::uint32_t filter = fixed ? 6 : d.body_class == BodyClass::Dynamic ? 15 : 11;
    b->membership = membership;
    b->filter = filter;
    w.world->addRigidBody(b, int(membership), int(filter));

    BodySlot& s = w.slots[id];
    s = BodySlot{};
    s.state = 0;
    if (fixed) {
        const Vec3 cpos = from_bt(body_pose * to_bt(d.collider_offset));
        s.grid_entry = w.grid.insert(b->shape, rot, cpos);
        s.state = 1;
    }
    s.tag = d.tag;
    s.sub_tag = d.sub_tag;
    s.body = b;
    s.report = d.report;
    s.fixed = fixed ? 1 : 0;
    return id;
}

std::uint32_t PhysicsWorld::add_body_reporting(BodyDesc desc) {
    desc.report = 1;
    return add_body(desc);
}

std::uint32_t PhysicsWorld::add_debris_box(std::uint32_t sub_tag, Vec3 position, Vec3 size, Vec3 linear_velocity,
                                           Vec3 angular_velocity) {
    return add_body(BodyDesc::debris_box(sub_tag, position, size, linear_velocity, angular_velocity));
}

std::uint32_t PhysicsWorld::add_box_body(ShapeKind kind, Vec3 dimensions, Vec3 collider_offset, BodyPose pose,
                                         std::uint32_t tag, std::uint32_t sub_tag, float friction) {
    BodyDesc d;
    d.shape = kind;
    d.dimensions = dimensions;
    d.collider_offset = collider_offset;
    d.rotation = pose.rotation;
    d.position = pose.position;
    d.tag = tag;
    d.sub_tag = sub_tag;
    d.friction = friction;
    d.mass = 50.0f;
    d.restitution = 0.2f;
    d.linear_damping = 0.05f;
    d.angular_damping = 0.2f;
    d.can_sleep = 1;
    d.body_class = BodyClass::Fixed;
    return add_body(d);
}

void PhysicsWorld::remove_body(std::uint32_t slot) {
    Impl& w = *impl_;
    if (slot >= w.slots.size()) return;
    BodySlot& s = w.slots[slot];
    const std::uint32_t old = s.state;
    s.state = 2;
    if (old == 2) return;
    if (w.ccd_player == slot) w.ccd_player.reset();
    if (w.ccd_unit == slot) w.ccd_unit.reset();
    if (old == 1) w.grid.remove(s.grid_entry);
    if (s.body) {
        w.forget_pairs(s.body);
        w.world->removeRigidBody(s.body);
        delete s.body;
        s.body = nullptr;
    }
    std::erase(w.user_forces, slot);
    w.free_slots.push_back(slot);
}

BodyPose PhysicsWorld::body_pose(std::uint32_t slot) const {
    const Body* b = impl_->body_at(slot);
    return b ? impl_->pose_of(*b) : BodyPose{};
}

void PhysicsWorld::set_body_pose(std::uint32_t slot, BodyPose pose) {
    Impl& w = *impl_;
    Body* b = w.body_at(slot);
    if (!b) return;
    const Quat rot = normalised(pose.rotation);
    const btTransform body_pose = to_bt(rot, finite_vec(pose.position));
    const btTransform t(body_pose.getBasis(), body_pose * to_bt(b->com));
    b->setWorldTransform(t);
    b->setInterpolationWorldTransform(t);
    b->setCenterOfMassTransform(t);
    if (!b->fixed) b->activate(true);
    if (b->getBroadphaseHandle()) w.world->updateSingleAabb(b);
    BodySlot& s = w.slots[slot];
    if (s.state == 1) {
        w.grid.remove(s.grid_entry);
        s.grid_entry = w.grid.insert(b->shape, rot, from_bt(body_pose * to_bt(b->collider_offset)));
    }
}

Vec3 PhysicsWorld::body_velocity(std::uint32_t slot) const {
    const Body* b = impl_->body_at(slot);
    return b ? from_bt(b->getLinearVelocity()) : Vec3{};
}

Vec3 PhysicsWorld::body_spin(std::uint32_t slot) const {
    const Body* b = impl_->body_at(slot);
    return b ? from_bt(b->getAngularVelocity()) : Vec3{};
}

void PhysicsWorld::set_body_velocity(std::uint32_t slot, Vec3 v) {
    Body* b = impl_->body_at(slot);
    if (!b || b->fixed) return;
    v = finite_vec(v);
    if (b->kinematic) b->kin_linear = v;
    if (from_bt(b->getLinearVelocity()) == v) return;
    b->setLinearVelocity(to_bt(v));
    b->activate(true);
}

void PhysicsWorld::set_body_spin(std::uint32_t slot, Vec3 w_) {
    Body* b = impl_->body_at(slot);
    if (!b || b->fixed) return;
    w_ = finite_vec(w_);
    if (b->kinematic) b->kin_angular = w_;
    if (from_bt(b->getAngularVelocity()) == w_) return;
    b->setAngularVelocity(to_bt(w_));
    b->activate(true);
}

bool PhysicsWorld::apply_impulse_at(std::uint32_t slot, Vec3 impulse, Vec3 point) {
    Body* b = impl_->body_at(slot);
    if (!b || b->fixed || b->kinematic) return false;
    impulse = finite_vec(impulse);
    point = finite_vec(point);
    b->applyImpulse(to_bt(impulse), to_bt(point) - b->getCenterOfMassPosition());
    b->activate(true);
    return true;
}

void PhysicsWorld::add_force_at(std::uint32_t slot, Vec3 force, Vec3 point) {
    Impl& w = *impl_;
    Body* b = w.body_at(slot);
    if (!b || b->fixed || b->kinematic) return;
    force = finite_vec(force);
    point = finite_vec(point);
    const btVector3 f = to_bt(force);
    const btVector3 torque = (to_bt(point) - b->getCenterOfMassPosition()).cross(f);
    b->user_force = from_bt(to_bt(b->user_force) + f);
    b->user_torque = from_bt(to_bt(b->user_torque) + torque);
    if (!b->has_user_force) {
        b->has_user_force = true;
        w.user_forces.push_back(slot);
    }
    b->activate(true);
}

void PhysicsWorld::set_body_grip(std::uint32_t slot, float grip) {
    Body* b = impl_->body_at(slot);
    if (!b) return;
    b->setFriction(std::sqrt(std::max(finite_or(grip, 0.0f), 0.0f)));
}

float PhysicsWorld::body_friction(std::uint32_t slot) const {
    const Body* b = impl_->body_at(slot);
    return b ? b->getFriction() : 0.0f;
}

void PhysicsWorld::set_body_ignores_terrain(std::uint32_t slot, bool ignore) {
    Impl& w = *impl_;
    Body* b = w.body_at(slot);
    if (!b) return;
    const std::uint32_t filter = ignore ? (b->filter & ~8u) : (b->filter | 8u);
    if (filter != b->filter) w.set_groups(*b, b->membership, filter);
}

RayHit PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float max_distance) const {
    return impl_->grid.raycast(origin, direction, max_distance);
}

std::vector<Contact> PhysicsWorld::take_events() {
    std::vector<Contact> out;
    out.swap(impl_->contacts);
    return out;
}

void PhysicsWorld::set_focus_points(std::span<const Vec3> points) {
    impl_->focus.clear();
    for (const Vec3& p : points) impl_->focus.push_back(FocusPoint{p, Vec3{}});
}

void PhysicsWorld::set_focus_motion(std::span<const FocusPoint> points) {
    impl_->focus.assign(points.begin(), points.end());
}

void PhysicsWorld::shift_origin(Vec3 d) {
    Impl& w = *impl_;
    if (d == Vec3{}) return;
    w.origin[0] += d.x;
    w.origin[1] += d.y;
    w.origin[2] += d.z;
    const btVector3 bd = to_bt(d);
    btCollisionObjectArray& objects = w.world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        btCollisionObject* o = objects[i];
        btTransform t = o->getWorldTransform();
        t.setOrigin(t.getOrigin() - bd);
        o->setWorldTransform(t);
        btTransform it = o->getInterpolationWorldTransform();
        it.setOrigin(it.getOrigin() - bd);
        o->setInterpolationWorldTransform(it);
        if (auto* rb = btRigidBody::upcast(o)) rb->setCenterOfMassTransform(t);
        w.world->updateSingleAabb(o);
    }
    w.grid.shift(d);
    for (auto& [key, tile] : w.tiles) {
        tile.bounds.min = {tile.bounds.min.x - d.x, tile.bounds.min.y - d.y, tile.bounds.min.z - d.z};
        tile.bounds.max = {tile.bounds.max.x - d.x, tile.bounds.max.y - d.y, tile.bounds.max.z - d.z};
        if (tile.geometry) {
            auto moved = std::make_shared<TileGeometry>(*tile.geometry);
            for (std::size_t i = 0; i + 2 < moved->vertices.size(); i += 3) {
                moved->vertices[i] -= d.x;
                moved->vertices[i + 1] -= d.y;
                moved->vertices[i + 2] -= d.z;
            }
            tile.geometry = std::move(moved);
        }
        for (TileBox& b : tile.boxes) b.centre = {b.centre.x - d.x, b.centre.y - d.y, b.centre.z - d.z};
    }
    for (FocusPoint& f : w.focus) f.position = {f.position.x - d.x, f.position.y - d.y, f.position.z - d.z};
    for (Contact& c : w.contacts) c.point = {c.point.x - d.x, c.point.y - d.y, c.point.z - d.z};
    w.replan_now = true;
}

std::optional<std::uint32_t> PhysicsWorld::find_body(std::uint32_t tag, std::uint32_t sub_tag) const {
    const auto& slots = impl_->slots;
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        const BodySlot& s = slots[i];
        if (s.state == 2 || s.tag != tag) continue;
        if (tag >= 1 && tag <= 5 && s.sub_tag != sub_tag) continue;
        return i;
    }
    return std::nullopt;
}

std::optional<BodyMass> PhysicsWorld::body_mass(std::uint32_t slot) const {
    const Body* b = impl_->body_at(slot);
    if (!b) return std::nullopt;
    BodyMass m;
    const float inv = b->getInvMass();
    m.mass = inv == 0.0f ? 0.0f : 1.0f / inv;
    m.centre_of_mass = b->com;
    const btVector3 id = b->getInvInertiaDiagLocal();
    std::array<float, 9> t{};
    for (int a = 0; a < 3; ++a) t[a * 4] = id[a] == 0.0f ? 0.0f : 1.0f / id[a];
    m.inertia = match_axes(t);
    return m;
}

void PhysicsWorld::set_collision_filter(std::uint32_t slot, std::uint8_t mode) {
    Body* b = impl_->body_at(slot);
    if (!b) return;
    b->info.solver_membership = b->info.tag <= 4 ? 2u : 1u;
    b->info.solver_filter = mode == 0 ? kSolverAll : (std::uint32_t(mode - 1) | 1u);
}

void PhysicsWorld::set_light_groups(std::uint32_t slot, bool light) {
    Body* b = impl_->body_at(slot);
    if (!b) return;
    impl_->set_groups(*b, light ? 4u : 1u, light ? 11u : 1u);
}

void PhysicsWorld::set_passage_filtering(std::uint32_t slot, bool on) {
    Body* b = impl_->body_at(slot);
    if (!b) return;
    b->info.hook = on;
}

void PhysicsWorld::Impl::suspend_ccd(std::optional<std::uint32_t>& selection, bool flag, std::uint32_t slot) {
    if (selection) {
        if (flag && *selection == slot) return;
        const std::uint32_t c = *selection;
        selection.reset();
        if (Body* b = body_at(c)) apply_ccd(*b, true);
    }
    if (!flag) return;
    Body* b = body_at(slot);
    if (b && b->ccd) {
        apply_ccd(*b, false);
        selection = slot;
    }
}

void PhysicsWorld::suspend_ccd_player(bool flag, std::uint32_t slot) { impl_->suspend_ccd(impl_->ccd_player, flag, slot); }
void PhysicsWorld::suspend_ccd_unit(bool flag, std::uint32_t slot) { impl_->suspend_ccd(impl_->ccd_unit, flag, slot); }

bool PhysicsWorld::body_ccd(std::uint32_t slot) const {
    const Body* b = impl_->body_at(slot);
    return b && b->ccd;
}

const btRigidBody* PhysicsWorld::body(std::uint32_t slot) const { return impl_->body_at(slot); }
btRigidBody* PhysicsWorld::body_mut(std::uint32_t slot) { return impl_->body_at(slot); }
const StepStats& PhysicsWorld::step_stats() const { return impl_->stats; }
const std::vector<std::array<float, 9>>& PhysicsWorld::trace_records() const { return impl_->trace; }

std::uint32_t PhysicsWorld::slot_count() const { return std::uint32_t(impl_->slots.size()); }
const QueryGrid& PhysicsWorld::query_grid() const { return impl_->grid; }
std::array<double, 3> PhysicsWorld::origin() const { return impl_->origin; }
std::uint64_t PhysicsWorld::steps_taken() const { return impl_->steps; }
const PhysicsConfig& PhysicsWorld::config() const { return impl_->config; }

void PhysicsWorld::set_floor_passages(std::span<const FloorPassage> list) { impl_->passages.set_floors(list); }
void PhysicsWorld::set_passage_boxes(std::span<const PassageBox> list) { impl_->passages.set_boxes(list); }
const PassageFilter& PhysicsWorld::passages() const { return impl_->passages; }

std::vector<BlastHit> PhysicsWorld::apply_blast(Vec3 centre, float radius, float push, float lift, float spin,
                                                std::span<const std::pair<std::uint32_t, std::uint32_t>> excluded) {
    Impl& w = *impl_;
    std::vector<BlastHit> out;
    for (std::uint32_t i = 0; i < w.slots.size(); ++i) {
        const BodySlot& s = w.slots[i];
        if (s.state == 2 || s.fixed) continue;
        bool spared = false;
        for (const auto& [tag, sub] : excluded) {
            if (s.tag == tag && (!(tag >= 1 && tag <= 5) || s.sub_tag == sub)) spared = true;
        }
        if (spared) continue;
        Body* b = s.body;
        if (!b || b->kinematic) continue;
        const Vec3 p = w.pose_of(*b).position;
        const float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        const float h = std::sqrt(dx * dx + dz * dz);
        if (!(d <= radius)) continue;
        float dir_x, dir_z;
        if (h > 0.001f) {
            dir_x = dx / h;
            dir_z = dz / h;
        } else {
            const float u = blast_hash((i * 0x9e3779b1u) ^ 0xb54a1dc3u);
            const float n = std::sqrt(u * u + 1.0f);
            dir_x = u / n;
            dir_z = 1.0f / n;
        }
        const float f = std::clamp(1.0f - d / radius, 0.0f, 1.0f);
        const btVector3 dv(dir_x * push * f, lift * f, dir_z * push * f);
        b->setLinearVelocity(b->getLinearVelocity() + dv);
        const btVector3 dw(blast_hash((i * 0x9e3779b1u) ^ 0x85ebca6bu), blast_hash((i * 0x9e3779b1u) ^ 0x0bd794d6u),
                           blast_hash((i * 0x9e3779b1u) ^ 0x91c35f41u));
        b->setAngularVelocity(b->getAngularVelocity() + dw * (spin * f));
        b->activate(true);
        out.push_back(BlastHit{s.tag, s.sub_tag, i, f});
    }
    return out;
}

}  // namespace dv::physics
