#include "dv-core/env.hpp"
#include "dv-core/num.hpp"
#include "dv-core/prof.hpp"
#include "dv-physics/impl.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <list>
#include <mutex>
#include <string>
#include <tuple>

namespace dv::physics {

namespace {

// A contact point counts once it lies within the prediction distance.
constexpr float kContactDistance = 0.002f;
constexpr std::size_t kMaxScrapes = 48;
constexpr std::size_t kMaxTouches = 4;
constexpr float kWallHorizontal = 0.55f;
constexpr float kScrapeSlide = 1.5f;
constexpr float kScrapeNear = 0.05f;

struct Switches {
    bool counters = false;
    bool trace = false;
    double slow_ms = 4.0;
};

// The environment is read once per process by env_switch; these only interpret it.
Switches switches() {
    Switches out;
    out.counters = core::env_switch("DV_PHYS_COUNTERS") == std::optional<std::string>("1");
    out.trace = core::env_switch("DV_PHYS_TRACE") == std::optional<std::string>("1");
    if (auto v = core::env_switch("DV_PHYS_SLOW_MS")) {
        double ms = 0.0;
        const char* end = v->data() + v->size();
        auto [ptr, ec] = std::from_chars(v->data(), end, ms);
        if (ec == std::errc() && ptr == end && std::isfinite(ms)) out.slow_ms = ms;
    }
    return out;
}

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::uint32_t kind_of(const ColliderInfo& i) { return std::min<std::uint32_t>(i.tag, 6); }

}  // namespace

// One copy per distinct label for the rest of the program, so repeated slow steps do not allocate.
const char* intern_label(const char* kind_label, const char* name) {
    static std::mutex lock;
    static std::list<std::string> labels;
    std::string text = std::string("p.slow.") + kind_label + "." + name;
    std::lock_guard guard(lock);
    for (const std::string& l : labels) {
        if (l == text) return l.c_str();
    }
    labels.push_back(std::move(text));
    return labels.back().c_str();
}

void DynamicsWorld::calculateSimulationIslands() {
    owner_.filter_passages();
    btDiscreteDynamicsWorld::calculateSimulationIslands();
}

void DynamicsWorld::solveConstraints(btContactSolverInfo& info) {
    const double t0 = timing ? now_ms() : 0.0;
    btDiscreteDynamicsWorld::solveConstraints(info);
    if (timing) solver_ms = now_ms() - t0;
}

void DynamicsWorld::computeOverlappingPairs() {
    const double t0 = timing ? now_ms() : 0.0;
    btDiscreteDynamicsWorld::computeOverlappingPairs();
    if (timing) broad_ms = now_ms() - t0;
}

void DynamicsWorld::performDiscreteCollisionDetection() {
    const double t0 = timing ? now_ms() : 0.0;
    btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
    if (timing) narrow_ms = now_ms() - t0 - broad_ms;
}

void PhysicsWorld::Impl::filter_passages() {
    if (passages.empty()) return;
    const int n = dispatcher.getNumManifolds();
    for (int m = 0; m < n; ++m) {
        btPersistentManifold* man = dispatcher.getManifoldByIndexInternal(m);
        const ColliderInfo& a = info_of(*man->getBody0());
        const ColliderInfo& b = info_of(*man->getBody1());
        if (!a.hook && !b.hook) continue;
        const bool a_static = kind_of(a) == 6, b_static = kind_of(b) == 6;
        if (a_static == b_static) continue;
        const ColliderInfo& body = a_static ? b : a;
        if (body.tag != kTagPlayer && body.tag != kTagPolice && body.tag != kTagDebris) continue;
        const btCollisionObject* stat = a_static ? man->getBody0() : man->getBody1();
        const CookedMesh* mesh = nullptr;
        if (stat->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            mesh = static_cast<const StaticCollider*>(stat)->mesh.get();
        }
        for (int i = man->getNumContacts() - 1; i >= 0; --i) {
            const btManifoldPoint& cp = man->getContactPoint(i);
            // Bullet reports a normal per point; the wall test is made per point with its own triangle.
            btVector3 normal = cp.m_normalWorldOnB;
            const int tri = a_static ? cp.m_index0 : cp.m_index1;
            if (mesh && tri >= 0 && std::size_t(tri) < mesh->triangle_count()) {
                normal = stat->getWorldTransform().getBasis() * to_bt(mesh->triangle_normal(tri));
            }
            if (std::fabs(normal.y()) > kPassageFloorNormalY) continue;
            const Vec3 body_side = from_bt(a_static ? cp.m_positionWorldOnB : cp.m_positionWorldOnA);
            const Vec3 static_side = from_bt(a_static ? cp.m_positionWorldOnA : cp.m_positionWorldOnB);
            if (passages.passage_box_contains(body_side) || passages.passage_contains(static_side)) {
                man->removeContactPoint(i);
            }
        }
    }
}

std::uint32_t substep_count(float dt, std::uint32_t min_substeps) {
    const std::uint32_t n = saturating_cast<std::uint32_t>(std::ceil(double(dt) * 60.0 - 0.01));
    return std::max({n, 1u, min_substeps});
}

void PhysicsWorld::step() { step(1.0f / 60.0f); }

void PhysicsWorld::step(float dt) {
    Impl& w = *impl_;
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    {
        auto scope = core::ProfScope::enter("p.stream");
        w.stream(dt);
    }
    const Switches sw = switches();
    w.world->timing = sw.counters;
    const std::uint32_t n = substep_count(dt, w.config.min_substeps);
    const float h = dt / float(n);
    w.world->getSolverInfo().m_timeStep = h;
    w.contacts_this_step = 0;
    for (std::uint32_t i = 0; i < n; ++i) w.substep(h);
    for (std::uint32_t slot : w.user_forces) {
        if (Body* b = w.body_at(slot)) {
            b->user_force = {};
            b->user_torque = {};
            b->has_user_force = false;
        }
    }
    w.user_forces.clear();
    ++w.steps;
}

void PhysicsWorld::Impl::substep(float h) {
    pre_velocity.assign(slots.size(), btVector3(0, 0, 0));
    pre_pose.assign(slots.size(), btTransform::getIdentity());
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        const BodySlot& s = slots[i];
        if (s.state == 2 || !s.body) continue;
        Body& b = *s.body;
        pre_pose[i] = b.getWorldTransform();
        if (!s.fixed && b.isActive()) pre_velocity[i] = b.getLinearVelocity();
        if (b.kinematic) {
            // Bullet moves kinematic bodies by pose; drive them by their velocities here.
            btTransform next;
            btTransformUtil::integrateTransform(b.getWorldTransform(), to_bt(b.kin_linear), to_bt(b.kin_angular), h,
                                                next);
            b.setWorldTransform(next);
        }
        if (b.has_user_force) {
            b.applyCentralForce(to_bt(b.user_force));
            b.applyTorque(to_bt(b.user_torque));
        }
    }
    const bool timing = world->timing;
    const double t0 = timing ? now_ms() : 0.0;
    {
        auto scope = core::ProfScope::enter("p.step");
        world->stepSimulation(h, 0);
    }
    if (timing) diagnostics(now_ms() - t0);
    std::swap(pairs_now, pairs_before);
    pairs_now.clear();
    scrapes.clear();
    touches.clear();
    wall = WallContact{};
    process_contacts();
}

bool PhysicsWorld::Impl::probe_wall(Vec3 origin, Vec3 direction) const {
    float hx = direction.x, hz = direction.z;
    const float len = std::sqrt(hx * hx + hz * hz);
    if (!(len >= kWallHorizontal)) return true;
    hx /= len;
    hz /= len;
    for (float lift : {0.25f, 0.5f}) {
        const Vec3 o{origin.x - 0.3f * hx, origin.y + lift, origin.z - 0.3f * hz};
        if (grid.raycast(o, Vec3{hx, 0.0f, hz}, 0.9f).hit) return true;
    }
    return false;
}

void PhysicsWorld::Impl::process_contacts() {
    const int count = dispatcher.getNumManifolds();
    // Bullet keeps one manifold per child pair; group them by collider pair, manifolds in order.
    struct Entry {
        PairKey key;
        int index;
        btPersistentManifold* manifold;
    };
    std::vector<Entry> manifolds;
    manifolds.reserve(std::size_t(count));
    for (int m = 0; m < count; ++m) {
        btPersistentManifold* man = dispatcher.getManifoldByIndexInternal(m);
        manifolds.push_back({PairKey{man->getBody0(), man->getBody1()}, m, man});
    }
    std::sort(manifolds.begin(), manifolds.end(), [](const Entry& x, const Entry& y) {
        return std::tuple(x.key.a, x.key.b, x.index) < std::tuple(y.key.a, y.key.b, y.index);
    });

    auto world_point = [&](const btCollisionObject* o, const btVector3& local) -> btVector3 {
        const ColliderInfo& i = info_of(*o);
        if (i.slot != kTileSlot && i.slot < pre_pose.size()) return pre_pose[i.slot] * local;
        return o->getWorldTransform() * local;
    };
    auto velocity_of = [&](const ColliderInfo& i) {
        return i.slot != kTileSlot && i.slot < pre_velocity.size() ? pre_velocity[i.slot] : btVector3(0, 0, 0);
    };

    std::size_t at = 0;
    while (at < manifolds.size()) {
        std::size_t end = at + 1;
        while (end < manifolds.size() && manifolds[end].key == manifolds[at].key) ++end;
        const PairKey key = manifolds[at].key;
        const ColliderInfo& ia = info_of(*key.a);
        const ColliderInfo& ib = info_of(*key.b);
        const std::uint32_t ka = kind_of(ia), kb = kind_of(ib);
        int traffic_sign = 0, wall_sign = 0;
        if (ka == kTagPlayer && kb == kTagTraffic) traffic_sign = 1;
        if (ka == kTagTraffic && kb == kTagPlayer) traffic_sign = -1;
        if (ka == kTagPlayer && kb == 6) wall_sign = -1;
        if (ka == 6 && kb == kTagPlayer) wall_sign = 1;
        const bool contact_eligible = ka < 5 || kb < 5;
        const bool scrape_eligible = record_scrapes && (ka < 4 || ib.tag < 4);
        const bool was_touching = pairs_before.contains(key);
        const btVector3 va = velocity_of(ia), vb = velocity_of(ib);

        bool first_manifold = true, scraped = false, has_best = false;
        float best_speed = 0.0f;
        Contact best;
        for (std::size_t m = at; m < end; ++m) {
            btPersistentManifold* man = manifolds[m].manifold;
            int nearest = -1;
            float nearest_d = INFINITY;
            for (int i = 0; i < man->getNumContacts(); ++i) {
                const float d = man->getContactPoint(i).getDistance();
                if (d <= kContactDistance && d < nearest_d) {
                    nearest = i;
                    nearest_d = d;
                }
            }
            if (nearest < 0) continue;
            pairs_now.insert(key);
            const btManifoldPoint& cp = man->getContactPoint(nearest);
            // Bullet's normal points from B to A.
            const btVector3 n = -cp.m_normalWorldOnB;
            const btVector3 pa = world_point(key.a, cp.m_localPointA);

            if (traffic_sign != 0 && first_manifold && touches.size() < kMaxTouches) {
                const ColliderInfo& traffic = traffic_sign > 0 ? ib : ia;
                touches.push_back(TrafficTouch{traffic.sub_tag, traffic.slot, from_bt(n * btScalar(traffic_sign)),
                                               from_bt(pa)});
            }
            if (wall_sign != 0) {
                const btVector3 wn = n * btScalar(wall_sign);
                const float horiz = std::sqrt(wn.x() * wn.x() + wn.z() * wn.z());
                const float held = std::sqrt(wall.normal.x * wall.normal.x + wall.normal.z * wall.normal.z);
                if (horiz >= kWallHorizontal && (!wall.present || held < horiz)) {
                    wall = WallContact{true, from_bt(wn), from_bt(pa)};
                }
            }
            if (scrape_eligible && !scraped && scrapes.size() < kMaxScrapes) {
                const btVector3 r = va - vb;
                const float vn = n.dot(r);
                const float slide = (r - n * vn).length();
                if (slide > kScrapeSlide && nearest_d < kScrapeNear) {
                    bool make = true;
                    if (ka == 6 && kb <= 3) {
                        make = probe_wall(from_bt(world_point(key.b, cp.m_localPointB)), from_bt(-n));
                    } else if (ka <= 3 && kb == 6) {
                        make = probe_wall(from_bt(pa), from_bt(n));
                    }
                    if (make) {
                        scrapes.push_back(Scrape{ia.tag <= 5 ? ia.tag : 6u, ia.sub_tag, ib.tag <= 5 ? ib.tag : 6u,
                                                 ib.sub_tag, from_bt(pa), from_bt(n), from_bt(va), from_bt(vb),
                                                 std::max(vn, 0.0f), slide});
                        scraped = true;
                    }
                }
            }
            if (contact_eligible && !was_touching) {
                const float vn = n.dot(va - vb);
                if (vn >= config.impact_threshold && (!has_best || vn > best_speed)) {
                    has_best = true;
                    best_speed = vn;
                    best = Contact{ka, ia.sub_tag, kb, ib.sub_tag, from_bt(pa), from_bt(n), vn};
                }
            }
            first_manifold = false;
        }
        if (has_best && contacts_this_step < config.max_contacts_per_step) {
            contacts.push_back(best);
            ++contacts_this_step;
        }
        at = end;
    }
}

void PhysicsWorld::Impl::diagnostics(double step_ms) {
    const Switches sw = switches();
    int awake = 0, asleep = 0, meshes = 0, static_shapes = 0;
    std::uint64_t mesh_tris = 0;
    btCollisionObjectArray& objects = world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        const btCollisionObject* o = objects[i];
        if (!o->isStaticOrKinematicObject()) {
            (o->isActive() ? awake : asleep) += 1;
        } else if (o->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            ++meshes;
            mesh_tris += static_cast<const StaticCollider*>(o)->mesh ? static_cast<const StaticCollider*>(o)->mesh->triangle_count() : 0;
        } else {
            ++static_shapes;
        }
    }
    int live_pairs = 0, mesh_manifolds = 0, mesh_hits = 0, contacts_total = 0;
    const int n = dispatcher.getNumManifolds();
    for (int m = 0; m < n; ++m) {
        const btPersistentManifold* man = dispatcher.getManifoldByIndexInternal(m);
        contacts_total += man->getNumContacts();
        const bool live = (!man->getBody0()->isStaticOrKinematicObject() && man->getBody0()->isActive()) ||
                          (!man->getBody1()->isStaticOrKinematicObject() && man->getBody1()->isActive());
        if (!live) continue;
        ++live_pairs;
        const bool mesh = man->getBody0()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE ||
                          man->getBody1()->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
        if (mesh) {
            ++mesh_manifolds;
            if (man->getNumContacts() > 0) ++mesh_hits;
        }
    }
    if (sw.trace) {
        trace.push_back({float(step_ms), float(world->narrow_ms), float(world->solver_ms), float(awake),
                         float(live_pairs), float(mesh_manifolds), float(mesh_hits), float(objects.size()), -1.0f});
    }
    stats.substeps += 1;
    stats.step_ms += step_ms;
    stats.narrow_ms += world->narrow_ms;
    stats.broad_ms += world->broad_ms;
    stats.solver_ms += world->solver_ms;
    stats.max_step_ms = std::max(stats.max_step_ms, step_ms);
    if (step_ms > 1.0) ++stats.over_1;
    if (step_ms > 2.0) ++stats.over_2;
    if (step_ms > 4.0) ++stats.over_4;
    if (step_ms <= sw.slow_ms) return;
    const std::pair<const char*, double> report[] = {
        {"p.slow.step_ms", step_ms},
        {"p.slow.broad_ms", world->broad_ms},
        {"p.slow.narrow_ms", world->narrow_ms},
        {"p.slow.islands_ms", 0.0},
        {"p.slow.solver_ms", world->solver_ms},
        {"p.slow.ccd_ms", 0.0},
        {"p.slow.ccd_substeps", 0.0},
        {"p.slow.contact_pairs", double(n)},
        {"p.slow.contacts", double(contacts_total)},
        {"p.slow.constraints", double(contacts_total)},
        {"p.slow.colliders", double(objects.size())},
        {"p.slow.awake", double(awake)},
        {"p.slow.asleep", double(asleep)},
        {"p.slow.disabled", 0.0},
        {"p.slow.meshes", double(meshes)},
        {"p.slow.mesh_tris", double(mesh_tris)},
        {"p.slow.static_shapes", double(static_shapes)},
        {"p.slow.pairs", double(broadphase.getOverlappingPairCache()->getNumOverlappingPairs())},
        {"p.slow.pairs_live", double(live_pairs)},
        {"p.slow.worst_pair_tests", mesh_manifolds > 0 ? 1.0 : 0.0},
        {"p.slow.worst_pair_mesh_tris", 0.0},
    };
    for (const auto& [name, value] : report) core::prof_record_spike(name, value);
    struct PerKind {
        double mesh_pairs = 0, mesh_tests = 0, mesh_hits = 0, static_pairs = 0, moving_pairs = 0;
        bool any = false;
    };
    PerKind kinds[6];
    for (int m = 0; m < n; ++m) {
        const btPersistentManifold* man = dispatcher.getManifoldByIndexInternal(m);
        const btCollisionObject* a = man->getBody0();
        const btCollisionObject* b = man->getBody1();
        const bool a_moving = !a->isStaticOrKinematicObject() && a->isActive();
        const bool b_moving = !b->isStaticOrKinematicObject() && b->isActive();
        if (!a_moving && !b_moving) continue;
        const btCollisionObject* mover = a_moving ? a : b;
        const btCollisionObject* other = a_moving ? b : a;
        const std::uint32_t k = kind_of(info_of(*mover));
        if (k > 5) continue;
        PerKind& pk = kinds[k];
        pk.any = true;
        if (!other->isStaticOrKinematicObject()) {
            pk.moving_pairs += 1;
        } else if (other->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE) {
            pk.mesh_pairs += 1;
            pk.mesh_tests += 1;
            if (man->getNumContacts() > 0) pk.mesh_hits += 1;
        } else {
            pk.static_pairs += 1;
        }
    }
    for (std::uint32_t k = 0; k < 6; ++k) {
        if (!kinds[k].any) continue;
        const char* label = body_tag_label(k);
        core::prof_record_spike(intern_label(label, "mesh_pairs"), kinds[k].mesh_pairs);
        core::prof_record_spike(intern_label(label, "mesh_tests"), kinds[k].mesh_tests);
        core::prof_record_spike(intern_label(label, "mesh_hits"), kinds[k].mesh_hits);
        core::prof_record_spike(intern_label(label, "static_pairs"), kinds[k].static_pairs);
        core::prof_record_spike(intern_label(label, "moving_pairs"), kinds[k].moving_pairs);
    }
}

void PhysicsWorld::set_scrape_recording(bool on) {
    impl_->record_scrapes = on;
    if (!on) impl_->scrapes.clear();
}

void PhysicsWorld::swap_scrapes(std::vector<Scrape>& caller) {
    caller.clear();
    caller.swap(impl_->scrapes);
}

std::span<const TrafficTouch> PhysicsWorld::traffic_touches() const { return impl_->touches; }
const WallContact& PhysicsWorld::wall_contact() const { return impl_->wall; }

}  // namespace dv::physics
