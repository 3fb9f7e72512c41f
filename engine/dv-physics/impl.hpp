#pragma once
// Inside the physics world: the Bullet objects and the world's own tables. Only the world's
// sources include this header.
#include "dv-core/channel.hpp"
#include "dv-physics/bullet_math.hpp"
#include "dv-physics/physics.hpp"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace dv::physics {

// What every collider carries (Bullet's user pointer points here).
struct ColliderInfo {
    std::uint32_t slot = kTileSlot;
    std::uint32_t tag = kTagStatic;
    std::uint32_t sub_tag = 0;
    std::uint32_t solver_membership = 1;
    std::uint32_t solver_filter = 0xffffffffu;
    bool hook = false;  // contacts pass through the passage filter
};

const ColliderInfo& info_of(const btCollisionObject& o);

// A cooked triangle mesh: owns the arrays Bullet's mesh points into.
struct CookedMesh {
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    std::unique_ptr<btTriangleIndexVertexArray> array;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
    std::unique_ptr<btTriangleInfoMap> edges;  // present when internal edges are fixed

    std::size_t triangle_count() const { return indices.size() / 3; }
    Vec3 triangle_normal(int triangle) const;  // unit, or (0,1,0) for a degenerate one
};

// Builds the mesh; null when nothing buildable is left after the clean-up the flags ask for.
std::shared_ptr<CookedMesh> build_trimesh(std::span<const float> vertices, std::span<const std::uint32_t> indices,
                                          std::uint16_t flags);

struct Body : btRigidBody {
    explicit Body(const btRigidBodyConstructionInfo& ci) : btRigidBody(ci) {}
    ColliderInfo info;
    std::shared_ptr<btCollisionShape> shape;     // the primitive
    std::shared_ptr<btCollisionShape> compound;  // holds the primitive off the centre of mass
    Vec3 com;                // centre of mass in body coordinates
    Vec3 collider_offset;    // collider centre in body coordinates
    std::uint32_t membership = 2, filter = 15;
    bool kinematic = false;
    bool fixed = false;
    bool ccd = false;
    float ccd_radius = 0.1f;
    Vec3 kin_linear, kin_angular;  // velocities that drive a kinematic body
    Vec3 user_force, user_torque;
    bool has_user_force = false;
};

struct StaticCollider : btCollisionObject {
    ColliderInfo info;
    std::shared_ptr<btCollisionShape> shape;
    std::shared_ptr<CookedMesh> mesh;  // keeps a tile mesh alive
};

struct BodySlot {
    std::uint32_t state = 2;  // 0 in use, 1 in use and in the query grid, 2 free
    std::uint32_t grid_entry = 0;
    std::uint32_t tag = 0, sub_tag = 0;
    Body* body = nullptr;
    std::uint8_t report = 0;
    std::uint8_t fixed = 0;
};

struct TileGeometry {
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
};

struct StaticTile {
    std::vector<TileBox> boxes;
    std::vector<StaticCollider*> colliders;
    std::vector<std::uint32_t> grid_entries;
    // Raw geometry; kept until a collider stands, so that a lost worker job can be cooked again.
    std::shared_ptr<const TileGeometry> geometry;
    std::uint64_t triangles = 0;
    Bounds bounds;
    bool cooked = false;
    bool terrain = false;
    bool in_flight = false;
};

struct CookJob {
    std::shared_ptr<const TileGeometry> geometry;
    std::uint64_t key = 0;
    std::uint64_t job = 0;
    std::uint16_t flags = 0;
};

struct CookResult {
    std::uint64_t key = 0;
    std::uint64_t job = 0;
    std::shared_ptr<CookedMesh> mesh;  // null: the build failed
};

struct CookWorker {
    std::optional<core::Sender<CookJob>> jobs;
    std::optional<core::Receiver<CookResult>> results;
};

struct InFlight {
    std::uint64_t job = 0;
    std::array<double, 3> origin{};
};

struct PairKey {
    const btCollisionObject* a;
    const btCollisionObject* b;
    friend bool operator==(const PairKey&, const PairKey&) = default;
};
struct PairHash {
    std::size_t operator()(const PairKey& k) const {
        const auto x = reinterpret_cast<std::uintptr_t>(k.a), y = reinterpret_cast<std::uintptr_t>(k.b);
        return std::hash<std::uintptr_t>()(x * 0x9e3779b97f4a7c15ull ^ y);
    }
};

class Dispatcher final : public btCollisionDispatcher {
public:
    using btCollisionDispatcher::btCollisionDispatcher;
    // Solver groups: contacts are generated, but forces only flow when both groups agree.
    bool needsResponse(const btCollisionObject* a, const btCollisionObject* b) override;
};

class DynamicsWorld final : public btDiscreteDynamicsWorld {
public:
    DynamicsWorld(PhysicsWorld::Impl& owner, btDispatcher* d, btBroadphaseInterface* b, btConstraintSolver* s,
                  btCollisionConfiguration* c)
        : btDiscreteDynamicsWorld(d, b, s, c), owner_(owner) {}
    double narrow_ms = 0.0, solver_ms = 0.0, broad_ms = 0.0;
    bool timing = false;

protected:
    // The passage filter runs on the fresh manifolds, before islands and the solver see them.
    void calculateSimulationIslands() override;
    void solveConstraints(btContactSolverInfo& info) override;
    void computeOverlappingPairs() override;

public:
    void performDiscreteCollisionDetection() override;

private:
    PhysicsWorld::Impl& owner_;
};


struct PhysicsWorld::Impl {
    explicit Impl(const PhysicsConfig& c);
    ~Impl();

    PhysicsConfig config;
    btDefaultCollisionConfiguration collision_config;
    Dispatcher dispatcher{&collision_config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<DynamicsWorld> world;

    CookWorker worker;
    QueryGrid grid;
    std::deque<CookResult> result_queue;
    PassageFilter passages;
    std::map<std::uint64_t, InFlight> in_flight;
    std::unordered_set<PairKey, PairHash> pairs_now, pairs_before;
    std::vector<BodySlot> slots;
    std::vector<std::uint32_t> free_slots;
    std::vector<FocusPoint> focus;
    std::vector<std::pair<float, std::uint64_t>> cook_queue;
    std::vector<Contact> contacts;
    std::vector<btVector3> pre_velocity;
    std::vector<btTransform> pre_pose;
    std::vector<std::uint32_t> user_forces;
    std::vector<Scrape> scrapes;
    std::vector<TrafficTouch> touches;
    std::vector<std::array<float, 9>> trace;
    std::optional<std::uint32_t> ccd_player, ccd_unit;
    std::map<std::uint64_t, StaticTile> tiles;
    std::uint64_t contacts_this_step = 0, steps = 0, job_counter = 0;
    std::array<double, 3> origin{};
    StepStats stats;
    WallContact wall;
    float replan_countdown = 0.0f;
    bool replan_now = false;
    bool record_scrapes = false;

    Body* body_at(std::uint32_t slot) const;
    void set_groups(Body& b, std::uint32_t membership, std::uint32_t filter);
    void suspend_ccd(std::optional<std::uint32_t>& selection, bool flag, std::uint32_t slot);
    void apply_ccd(Body& b, bool on);
    BodyPose pose_of(const Body& b) const;
    // A removed collider leaves the pair sets, so that a new one at the same address starts fresh.
    void forget_pairs(const btCollisionObject* o);

    // Tiles.
    void stream(float dt);
    void replan();
    void cook_tile(std::uint64_t key);
    void cook_on_frame(std::uint64_t key, StaticTile& tile);
    void install(CookResult result);
    void add_tile_colliders(StaticTile& tile, const std::shared_ptr<CookedMesh>& mesh, Vec3 offset);
    void worker_lost();
    bool start_worker();
    void ensure_around(std::span<const Vec3> points, float radius);

    // Step.
    void substep(float h);
    void process_contacts();
    bool probe_wall(Vec3 origin, Vec3 direction) const;
    void filter_passages();
    void diagnostics(double step_ms);
};

// Squared horizontal distance from a point to a tile's bounds.
float tile_distance2(const Bounds& b, float px, float pz);

}  // namespace dv::physics
