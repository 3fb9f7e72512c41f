#include "dv-core/clock.hpp"
#include "dv-core/env.hpp"
#include "dv-core/prof.hpp"
#include "dv-core/frame.hpp"
#include "dv-physics/physics.hpp"
#include "testkit/ground_mesh.hpp"

#include <btBulletCollisionCommon.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace dv::physics {
namespace {

BodySpec car_spec(std::uint32_t tag, Vec3 at) {
    BodySpec s;
    s.position = at;
    s.half_extents = {0.9f, 0.5f, 2.2f};
    s.mass = 1200.0f;
    s.friction = 0.8f;
    s.tag = tag;
    s.can_sleep = 0;
    return s;
}

void add_flat_ground(PhysicsWorld& w, std::uint64_t key, float x0, float z0, float size = 64.0f) {
    auto m = testkit::grid_mesh(x0, z0, size, 8);
    ASSERT_TRUE(w.register_tile(key, m.vertices, m.indices, false));
}

TEST(PhysicsSlots, RemovedSlotsComeBackLastFreedFirstAndReadAsDefaults) {
    PhysicsWorld w;
    const auto a = w.add_body(car_spec(kTagCar, {0, 5, 0}));
    const auto b = w.add_body(car_spec(kTagCar, {10, 5, 0}));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    w.remove_body(a);
    w.remove_body(a);  // twice: pushed once
    w.remove_body(b);
    EXPECT_EQ(w.body_pose(a), BodyPose{});
    EXPECT_EQ(w.body_velocity(a), Vec3{});
    EXPECT_FALSE(w.apply_impulse_at(a, {1, 0, 0}, {0, 0, 0}));
    EXPECT_EQ(w.add_body(car_spec(kTagCar, {0, 5, 0})), b);
    EXPECT_EQ(w.add_body(car_spec(kTagCar, {0, 5, 0})), a);
    EXPECT_EQ(w.add_body(car_spec(kTagCar, {0, 5, 0})), 2u);
    // Unknown slots do nothing and give defaults.
    EXPECT_EQ(w.body_pose(999), BodyPose{});
    w.set_body_velocity(999, {1, 1, 1});
    w.remove_body(999);
}

TEST(PhysicsSlots, PoseRoundTripsWithOffsetCentreOfMass) {
    PhysicsWorld w;
    BodySpec s = car_spec(kTagPlayer, {3, 4, 5});
    s.centre_of_mass = {0, -0.3f, 0.2f};
    s.collider_offset = {0, 0.4f, 0};
    s.rotation = {0, 0.3826834f, 0, 0.9238795f};
    const auto id = w.add_body(s);
    const BodyPose p = w.body_pose(id);
    EXPECT_NEAR(p.position.x, 3.0f, 1e-5f);
    EXPECT_NEAR(p.position.y, 4.0f, 1e-5f);
    EXPECT_NEAR(p.position.z, 5.0f, 1e-5f);
    EXPECT_NEAR(p.rotation.y, 0.3826834f, 1e-5f);
    w.set_body_pose(id, BodyPose{Quat{0, 0, 0, 0}, Vec3{7, 8, 9}});
    const BodyPose q = w.body_pose(id);
    EXPECT_EQ(q.rotation, Quat{});
    EXPECT_NEAR(q.position.x, 7.0f, 1e-5f);
    EXPECT_NEAR(q.position.z, 9.0f, 1e-5f);
    const auto mass = w.body_mass(id);
    ASSERT_TRUE(mass);
    EXPECT_NEAR(mass->mass, 1200.0f, 0.01f);
    EXPECT_EQ(mass->centre_of_mass, (Vec3{0, -0.3f, 0.2f}));
}

TEST(PhysicsSlots, GripTagsFiltersAndDebris) {
    PhysicsWorld w;
    const auto id = w.add_body(car_spec(kTagCar, {0, 0, 0}));
    w.set_body_grip(id, -1.0f);
    EXPECT_EQ(w.body_friction(id), 0.0f);
    w.set_body_grip(id, 0.36f);
    EXPECT_NEAR(w.body_friction(id), 0.6f, 1e-6f);

    const auto player = w.add_body(car_spec(kTagPlayer, {20, 0, 0}));
    BodySpec t = car_spec(kTagTraffic, {40, 0, 0});
    t.sub_tag = 7;
    const auto traffic = w.add_body(t);
    EXPECT_EQ(w.find_body(kTagPlayer, 12345), player);
    EXPECT_EQ(w.find_body(kTagTraffic, 7), traffic);
    EXPECT_FALSE(w.find_body(kTagTraffic, 8));

    const BodyDesc d = BodyDesc::debris_box(3, {}, {0.02f, 0.02f, 0.02f}, {}, {});
    EXPECT_EQ(d.dimensions, (Vec3{0.05f, 0.03f, 0.05f}));
    EXPECT_EQ(d.mass, 4.0f);
    EXPECT_EQ(d.body_class, BodyClass::LightDynamic);
    EXPECT_EQ(BodyDesc::from_spec(car_spec(kTagStatic, {})).body_class, BodyClass::Fixed);
    EXPECT_EQ(BodyDesc::from_spec(car_spec(kTagDebris, {})).body_class, BodyClass::LightDynamic);
    EXPECT_EQ(BodyDesc::from_spec(car_spec(kTagCar, {})).has_centre_of_mass, 0u);
}

TEST(PhysicsSlots, BoxInertiaAndAxisMatching) {
    const auto t = box_inertia(12.0, {0.5f, 1.0f, 1.5f}, {0, 0, 0});
    EXPECT_DOUBLE_EQ(t[0], 12.0 * (4.0 + 9.0) / 12.0);
    EXPECT_DOUBLE_EQ(t[4], 12.0 * (9.0 + 1.0) / 12.0);
    EXPECT_DOUBLE_EQ(t[8], 12.0 * (1.0 + 4.0) / 12.0);
    const auto off = box_inertia(2.0, {0.5f, 0.5f, 0.5f}, {1, 2, 0});
    EXPECT_DOUBLE_EQ(off[1], -4.0);
    EXPECT_DOUBLE_EQ(off[0], 2.0 * (5.0 - 1.0) + 2.0 * 2.0 / 12.0);
    // The largest entry sits off the diagonal: it claims its row and column.
    const std::array<float, 9> m = {1, 9, 0, 2, 3, 0, 0, 0, -5};
    const auto axes = match_axes(m);
    EXPECT_EQ(axes[1], 9.0f);
    EXPECT_EQ(axes[0], 2.0f);
    EXPECT_EQ(axes[2], -5.0f);
}

TEST(PhysicsSlots, CcdSuspensionRestoresTheHeldBody) {
    PhysicsWorld w;
    BodySpec s = car_spec(kTagPlayer, {});
    s.ccd = 1;
    const auto a = w.add_body(s);
    const auto b = w.add_body(s);
    BodySpec no = car_spec(kTagCar, {});
    const auto c = w.add_body(no);
    w.suspend_ccd_player(true, a);
    EXPECT_FALSE(w.body_ccd(a));
    w.suspend_ccd_player(true, b);  // moves the selection: a gets CCD back
    EXPECT_TRUE(w.body_ccd(a));
    EXPECT_FALSE(w.body_ccd(b));
    w.suspend_ccd_player(false, b);
    EXPECT_TRUE(w.body_ccd(b));
    w.suspend_ccd_unit(true, c);  // CCD was off: not taken
    EXPECT_FALSE(w.body_ccd(c));
    w.suspend_ccd_unit(true, a);
    w.remove_body(a);  // clears the selection without touching anything
    w.suspend_ccd_unit(false, a);
}

TEST(PhysicsOrigin, ShiftMovesBodiesPointsAndAccumulates) {
    PhysicsWorld w;
    const auto id = w.add_body(car_spec(kTagCar, {150, 2, -40}));
    const auto fixed = w.add_box_body(ShapeKind::Box, {1, 1, 1}, {}, BodyPose{{}, {110, 0, -50}}, kTagStatic, 0, 0.6f);
    w.shift_origin({100, 0, -50});
    const BodyPose p = w.body_pose(id);
    EXPECT_NEAR(p.position.x, 50.0f, 1e-4f);
    EXPECT_NEAR(p.position.z, 10.0f, 1e-4f);
    EXPECT_EQ(w.origin()[0], 100.0);
    EXPECT_EQ(w.origin()[2], -50.0);
    // The fixed box moved with the query grid.
    const RayHit hit = w.raycast({10, 5, 0}, {0, -1, 0}, 10);
    EXPECT_TRUE(hit.hit);
    EXPECT_NEAR(hit.distance, 4.0f, 1e-4f);
    EXPECT_NEAR(w.body_pose(fixed).position.x, 10.0f, 1e-4f);
}

TEST(PhysicsRaycast, HitsFixedBodiesAndTilesButNotDynamicOnes) {
    PhysicsWorld w;
    w.add_box_body(ShapeKind::Box, {1, 1, 1}, {}, BodyPose{{}, {0, 0, 0}}, kTagStatic, 0, 0.6f);
    w.add_body(car_spec(kTagCar, {10, 0, 0}));
    EXPECT_TRUE(w.raycast({0, 5, 0}, {0, -2, 0}, 10).hit);
    EXPECT_FALSE(w.raycast({10, 5, 0}, {0, -1, 0}, 10).hit);
    EXPECT_FALSE(w.raycast({0, 5, 0}, {0, -1, 0}, 0).hit);
    EXPECT_FALSE(w.raycast({0, 5, 0}, {0, 0, 0}, 10).hit);
    add_flat_ground(w, 1, 100, 100);
    EXPECT_FALSE(w.raycast({120, 5, 120}, {0, -1, 0}, 10).hit);  // registered, not cooked
    w.ensure_tiles_around(Vec3{120, 0, 120}, 0.0f);
    const RayHit h = w.raycast({120, 5, 120}, {0, -1, 0}, 10);
    ASSERT_TRUE(h.hit);
    EXPECT_NEAR(h.distance, 5.0f, 1e-4f);
    EXPECT_NEAR(h.normal.y, 1.0f, 1e-5f);
    // From below the normal is turned back towards the ray.
    const RayHit under = w.raycast({120, -5, 120}, {0, 1, 0}, 10);
    ASSERT_TRUE(under.hit);
    EXPECT_LT(under.normal.y, 0.0f);
}

TEST(PhysicsRaycast, GridCellsCornersShiftAndHugeEntries) {
    QueryGrid g;
    auto box = std::make_shared<btBoxShape>(btVector3(2, 2, 2));
    const auto id = g.insert(box, Quat{}, Vec3{64, 0, 64});  // spans the corner of four cells
    for (auto [cx, cz] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
        ASSERT_NE(g.cell(cx, cz), nullptr);
        EXPECT_EQ(g.cell(cx, cz)->size(), 1u);
    }
    const RayHit inside = g.raycast({64, 0, 64}, {1, 0, 0}, 5);
    EXPECT_TRUE(inside.hit);
    EXPECT_EQ(inside.distance, 0.0f);
    const RayHit across = g.raycast({0, 0, 0}, {1, 0, 1}, 200);
    ASSERT_TRUE(across.hit);
    EXPECT_LE(across.normal.x + across.normal.z, 0.0f);
    g.remove(id);
    EXPECT_EQ(g.cell(0, 0), nullptr);
    const auto again = g.insert(box, Quat{}, Vec3{100, 0, 10});
    EXPECT_EQ(again, id);
    EXPECT_NE(g.cell(1, 0), nullptr);
    g.shift({64, 0, 0});
    EXPECT_EQ(g.cell(1, 0), nullptr);
    EXPECT_NE(g.cell(0, 0), nullptr);
    // A shape far too large for the cells is still found, without listing it in billions of cells.
    auto huge = std::make_shared<btBoxShape>(btVector3(1e12f, 1, 1e12f));
    g.insert(huge, Quat{}, Vec3{0, -10, 0});
    EXPECT_TRUE(g.raycast({5000, 0, 5000}, {0, -1, 0}, 20).hit);
}

TEST(PhysicsTiles, RegisterRejectsBadMeshesAndKeepsNothing) {
    PhysicsWorld w;
    const std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::vector<std::uint32_t> idx = {0, 1, 2};
    ASSERT_TRUE(w.register_tile(5, tri, idx, false));
    struct Case {
        const char* name;
        std::vector<float> v;
        std::vector<std::uint32_t> i;
    } cases[] = {
        {"two vertices", {0, 0, 0, 1, 0, 0}, {0, 1, 0}},
        {"not whole vertices", {0, 0, 0, 1, 0, 0, 0, 0, 1, 2}, {0, 1, 2}},
        {"two indices", tri, {0, 1}},
        {"index equal to the vertex count", tri, {0, 1, 3}},
        {"huge index", tri, {0, 1, 0xffffffffu}},
        {"NaN coordinate", {0, 0, 0, NAN, 0, 0, 0, 0, 1}, idx},
        {"infinite coordinate", {0, 0, 0, 1, INFINITY, 0, 0, 0, 1}, idx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(w.register_tile(5, c.v, c.i, false));
        EXPECT_EQ(w.tile_stats().uncooked_tiles, 0u);  // the old tile under the key is gone too
    }
}

TEST(PhysicsTiles, FrameThreadCooksNearestFirstThenByKey) {
    PhysicsConfig cfg;
    cfg.near_radius = 1.0f;
    PhysicsWorld w(cfg);
    add_flat_ground(w, 30, 100, 0);
    add_flat_ground(w, 20, 200, 0);
    add_flat_ground(w, 10, 200, 0);  // same place as 20: ties go by key
    const Vec3 focus[1] = {{0, 0, 32}};
    w.set_focus_points(focus);
    w.step(1.0f / 60.0f);
    EXPECT_TRUE(w.tile_cooked(30));
    EXPECT_FALSE(w.tile_cooked(10));
    w.step(1.0f / 60.0f);
    EXPECT_TRUE(w.tile_cooked(10));
    EXPECT_FALSE(w.tile_cooked(20));
    w.step(1.0f / 60.0f);
    EXPECT_TRUE(w.tile_cooked(20));
    EXPECT_EQ(w.tile_stats().cooked_tiles, 3u);
    EXPECT_GT(w.static_memory_estimate(), 0u);
}

TEST(PhysicsTiles, LookAheadAndPrefetchLimit) {
    PhysicsConfig cfg;
    cfg.near_radius = 1.0f;
    cfg.min_tiles_per_step = 0;  // plan only
    PhysicsWorld w(cfg);
    // Tile A 40 m to the side, tile B 200 m ahead: moving at 100 m/s the point 300 m ahead (3 s cap)
    // lies inside B, so B scores 9216 and A 1600.
    add_flat_ground(w, 1, 40, -10, 20);
    add_flat_ground(w, 2, -10, 200, 200);
    add_flat_ground(w, 3, 900, 0, 20);  // 900 m away: never queued
    const FocusPoint f[1] = {{{0, 0, 0}, {0, 0, 100}}};
    w.set_focus_motion(f);
    w.step(1.0f / 60.0f);
    const auto q = w.cook_queue_keys();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q.back(), 1u);
    EXPECT_EQ(q.front(), 2u);
}

TEST(PhysicsTiles, CookNearestWithinBudgetAlwaysCooksOne) {
    PhysicsWorld w;
    add_flat_ground(w, 1, 0, 0);
    add_flat_ground(w, 2, 10, 0);
    EXPECT_EQ(w.cook_nearest_within_budget({1, 0, 1}, 0), 1u);
    EXPECT_TRUE(w.tile_cooked(1));
    EXPECT_EQ(w.cook_nearest_within_budget({1, 0, 1}, 1000000), 0u);
}

TEST(PhysicsTiles, DegenerateMeshIsCookedWithoutCollider) {
    PhysicsWorld w;
    const std::vector<float> line = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    const std::vector<std::uint32_t> idx = {0, 1, 2};
    ASSERT_TRUE(w.register_tile(1, line, idx, false));
    w.ensure_tiles_around(Vec3{0, 0, 0}, 5);
    EXPECT_TRUE(w.tile_cooked(1));
    EXPECT_FALSE(w.tile_has_collider(1));
}

struct FrameClock {
    FrameClock() {
        core::frame_install_clock(core::host_now_ms);
        core::frame_begin(16.0f);
    }
    ~FrameClock() { core::frame_abort(); }
};

TEST(PhysicsTiles, WorkerCooksFarTilesAndNearTilesAreWaitedFor) {
    FrameClock frame;
    ASSERT_TRUE(core::frame_active());
    PhysicsWorld w;
    for (std::uint64_t k = 0; k < 6; ++k) add_flat_ground(w, k, float(k) * 64.0f + 100.0f, 0);
    const Vec3 focus[1] = {{0, 0, 0}};
    w.set_focus_points(focus);
    // The worker runs in real time: give it a moment between steps.
    for (int i = 0; i < 2000 && w.tile_stats().uncooked_tiles > 0; ++i) {
        w.step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(w.tile_stats().uncooked_tiles, 0u);
    for (std::uint64_t k = 0; k < 6; ++k) EXPECT_TRUE(w.tile_has_collider(k)) << k;
    // A tile handed to the worker and then needed at once is solid before the call returns.
    add_flat_ground(w, 50, 2000, 0);
    const Vec3 far[1] = {{2000, 0, -200}};
    w.set_focus_points(far);
    w.step(1.0f / 60.0f);
    w.ensure_tiles_around(Vec3{2010, 0, 10}, 1.0f);
    EXPECT_TRUE(w.tile_has_collider(50));
    EXPECT_TRUE(w.raycast({2010, 5, 10}, {0, -1, 0}, 10).hit);
}

TEST(PhysicsTiles, ReRegisteredTileDropsTheLateResult) {
    FrameClock frame;
    PhysicsWorld w;
    add_flat_ground(w, 7, 300, 0);
    const Vec3 focus[1] = {{0, 0, 0}};
    w.set_focus_points(focus);
    w.step(1.0f / 60.0f);  // handed to the worker
    auto m = testkit::grid_mesh(300, 0, 64, 4, [](float, float) { return 10.0f; });
    ASSERT_TRUE(w.register_tile(7, m.vertices, m.indices, false));
    w.ensure_tiles_around(Vec3{310, 0, 10}, 1.0f);
    for (int i = 0; i < 20; ++i) w.step(1.0f / 60.0f);
    const RayHit h = w.raycast({310, 50, 10}, {0, -1, 0}, 100);
    ASSERT_TRUE(h.hit);
    EXPECT_NEAR(h.point.y, 10.0f, 1e-4f);  // the new mesh, and only it
    EXPECT_EQ(w.query_grid().live_count(), 1u);
}

TEST(PhysicsTiles, LostWorkerNeverLeavesAHoleInTheGround) {
    FrameClock frame;
    PhysicsWorld w;
    add_flat_ground(w, 1, 300, 0);
    add_flat_ground(w, 2, 400, 0);
    const Vec3 focus[1] = {{0, 0, 0}};
    w.set_focus_points(focus);
    w.step(1.0f / 60.0f);  // both handed to the worker
    ASSERT_EQ(w.tile_stats().raw_bytes, 2u * (81 * 3 + 128 * 3) * 4);  // geometry kept while in flight
    w.sever_cook_worker();
    // The near one is cooked on the spot, the other goes back to the queue and a new worker.
    w.ensure_tiles_around(Vec3{310, 0, 10}, 1.0f);
    EXPECT_TRUE(w.tile_has_collider(1));
    for (int i = 0; i < 2000 && !w.tile_has_collider(2); ++i) {
        w.step(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(w.tile_has_collider(2));
}

TEST(PhysicsStep, SubstepCounts) {
    EXPECT_EQ(substep_count(1.0f / 60.0f, 2), 2u);
    EXPECT_EQ(substep_count(1.0f / 20.0f, 2), 3u);
    EXPECT_EQ(substep_count(1.0f / 60.0f, 0), 1u);
    EXPECT_EQ(substep_count(0.0f, 0), 1u);
    EXPECT_EQ(substep_count(1.0f / 30.0f, 1), 2u);
    EXPECT_EQ(substep_count(1e30f, 2), 0xffffffffu);
}

TEST(PhysicsStep, CountersAndTraceFollowTheirSwitches) {
    struct Restore {
        ~Restore() {
            core::set_env_switch("DV_PHYS_COUNTERS", std::nullopt);
            core::set_env_switch("DV_PHYS_TRACE", std::nullopt);
            core::set_env_switch("DV_PHYS_SLOW_MS", std::nullopt);
        }
    } restore;
    for (const char* off : {"true", "11", ""}) {
        core::set_env_switch("DV_PHYS_COUNTERS", std::string(off));
        PhysicsWorld w;
        w.step();
        EXPECT_EQ(w.step_stats().substeps, 0u) << off;
    }
    core::set_env_switch("DV_PHYS_COUNTERS", std::string("1"));
    core::set_env_switch("DV_PHYS_TRACE", std::string("1"));
    core::set_env_switch("DV_PHYS_SLOW_MS", std::string("not a number"));
    PhysicsWorld w;
    add_flat_ground(w, 1, -32, -32);
    w.ensure_tiles_around(Vec3{0, 0, 0}, 10);
    w.add_body(car_spec(kTagPlayer, {0, 1, 0}));
    for (int i = 0; i < 3; ++i) w.step();
    EXPECT_EQ(w.step_stats().substeps, 6u);
    ASSERT_EQ(w.trace_records().size(), 6u);
    EXPECT_EQ(w.trace_records()[0][8], -1.0f);
    EXPECT_EQ(w.trace_records()[0][3], 1.0f);  // one awake dynamic body
    EXPECT_NE(w.body(0), nullptr);
    EXPECT_EQ(w.body(5), nullptr);
}

TEST(PhysicsStep, FallingBoxLandsOnGroundAndReportsOneContact) {
    PhysicsWorld w;
    add_flat_ground(w, 1, -32, -32);
    const auto id = w.add_body(car_spec(kTagPlayer, {0, 3, 0}));
    const Vec3 focus[1] = {{0, 0, 0}};
    w.set_focus_points(focus);
    std::vector<Contact> all;
    for (int i = 0; i < 180; ++i) {
        w.step();
        for (const Contact& c : w.take_events()) all.push_back(c);
    }
    const BodyPose p = w.body_pose(id);
    EXPECT_NEAR(p.position.y, 0.5f, 0.06f);
    ASSERT_EQ(all.size(), 1u);
    const Contact& c = all[0];
    EXPECT_TRUE((c.tag_a == 0 && c.tag_b == 6) || (c.tag_a == 6 && c.tag_b == 0));
    EXPECT_GE(c.speed, 0.5f);
    EXPECT_FALSE(w.wall_contact().present);  // the ground is not a wall
    EXPECT_EQ(w.steps_taken(), 180u);
}

TEST(PhysicsStep, WallContactAndScrapes) {
    PhysicsWorld w;
    add_flat_ground(w, 1, -32, -32);
    w.add_box_body(ShapeKind::Box, {0.5f, 2.0f, 10.0f}, {}, BodyPose{{}, {3.0f, 2.0f, 0.0f}}, kTagStatic, 0, 0.6f);
    const auto id = w.add_body(car_spec(kTagPlayer, {0, 0.55f, 0}));
    const Vec3 focus[1] = {{0, 0, 0}};
    w.set_focus_points(focus);
    w.set_scrape_recording(true);
    bool wall = false;
    for (int i = 0; i < 60; ++i) {
        w.set_body_velocity(id, {4.0f, w.body_velocity(id).y, 3.0f});
        w.step();
        if (w.wall_contact().present) {
            wall = true;
            EXPECT_LT(w.wall_contact().normal.x, -0.9f);  // from the wall towards the player
        }
    }
    EXPECT_TRUE(wall);
    std::vector<Scrape> got;
    w.swap_scrapes(got);
    w.set_scrape_recording(false);
    std::vector<Scrape> none = {Scrape{}};
    w.swap_scrapes(none);
    EXPECT_TRUE(none.empty());
}

TEST(PhysicsStep, DebrisReportsAgainstPropsButNotAgainstGround) {
    PhysicsWorld w;
    add_flat_ground(w, 1, -32, -32);
    w.ensure_tiles_around(Vec3{0, 0, 0}, 10);
    // A prop lying on the ground, and debris dropping onto it and beside it.
    BodyDesc prop = BodyDesc::default_box();
    prop.position = {0, 0.5f, 0};
    prop.sub_tag = 9;
    w.add_body(prop);
    w.add_debris_box(1, {0, 3, 0}, {0.4f, 0.4f, 0.4f}, {}, {});
    w.add_debris_box(2, {6, 3, 6}, {0.4f, 0.4f, 0.4f}, {}, {});
    std::vector<Contact> all;
    for (int i = 0; i < 90; ++i) {
        w.step();
        for (const Contact& c : w.take_events()) all.push_back(c);
    }
    bool debris_prop = false;
    for (const Contact& c : all) {
        EXPECT_FALSE((c.tag_a == 5 && c.tag_b == 6) || (c.tag_a == 6 && c.tag_b == 5));
        debris_prop |= (c.tag_a == 5 && c.tag_b == 4) || (c.tag_a == 4 && c.tag_b == 5);
    }
    EXPECT_TRUE(debris_prop);
}

TEST(PhysicsStep, PlayerHittingTrafficIsATouchAndAContact) {
    PhysicsWorld w;
    add_flat_ground(w, 1, -32, -32);
    const auto player = w.add_body(car_spec(kTagPlayer, {0, 0.55f, 0}));
    BodySpec t = car_spec(kTagTraffic, {0, 0.55f, 8});
    t.sub_tag = 42;
    const auto traffic = w.add_body(t);
    const Vec3 focus[1] = {{0, 0, 0}};
    w.set_focus_points(focus);
    bool touched = false;
    std::vector<Contact> all;
    for (int i = 0; i < 60 && !touched; ++i) {
        w.set_body_velocity(player, {0, 0, 10});
        w.step();
        for (const TrafficTouch& tt : w.traffic_touches()) {
            touched = true;
            EXPECT_EQ(tt.traffic_sub_tag, 42u);
            EXPECT_EQ(tt.traffic_slot, traffic);
            EXPECT_GT(tt.normal.z, 0.5f);
        }
        for (const Contact& c : w.take_events()) all.push_back(c);
    }
    EXPECT_TRUE(touched);
    bool car_contact = false;
    for (const Contact& c : all) car_contact |= (c.tag_a == 2 || c.tag_b == 2);
    EXPECT_TRUE(car_contact);
}

TEST(PhysicsStep, UserForcesLastOneStepAndTerrainCanBeIgnored) {
    PhysicsWorld w;
    auto m = testkit::grid_mesh(-32, -32, 64, 8);
    ASSERT_TRUE(w.register_tile(1, m.vertices, m.indices, true));
    w.ensure_tiles_around(Vec3{0, 0, 0}, 1.0f);
    BodySpec s = car_spec(kTagCar, {0, 0.6f, 0});
    s.mass = 100.0f;
    const auto id = w.add_body(s);
    w.set_body_ignores_terrain(id, true);
    for (int i = 0; i < 60; ++i) w.step();
    EXPECT_LT(w.body_pose(id).position.y, -2.0f);  // fell through the terrain mesh

    PhysicsWorld v;
    BodySpec f = car_spec(kTagCar, {0, 100, 0});
    f.mass = 10.0f;
    const auto b = v.add_body(f);
    v.add_force_at(b, {100, 0, 0}, v.body_pose(b).position);
    v.step();
    EXPECT_NEAR(v.body_velocity(b).x, 10.0f / 60.0f, 1e-3f);
    v.step();
    EXPECT_NEAR(v.body_velocity(b).x, 10.0f / 60.0f, 1e-3f);  // cleared after the step
}

TEST(PhysicsBlast, FalloffSparingAndDeterministicDirection) {
    PhysicsWorld w;
    w.set_focus_points({});
    BodySpec s = car_spec(kTagTraffic, {5, 0, 0});
    s.sub_tag = 7;
    const auto a = w.add_body(s);
    s.sub_tag = 8;
    s.position = {0, 5, 0};
    const auto b = w.add_body(s);
    s.position = {11, 0, 0};
    s.sub_tag = 9;
    w.add_body(s);
    const std::pair<std::uint32_t, std::uint32_t> none[] = {{0, 0}};
    const auto hits = w.apply_blast({0, 0, 0}, 10, 10, 4, 1, none);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].slot, a);
    EXPECT_FLOAT_EQ(hits[0].factor, 0.5f);
    EXPECT_FLOAT_EQ(w.body_velocity(a).x, 5.0f);
    EXPECT_FLOAT_EQ(w.body_velocity(a).y, 2.0f);
    const float u = blast_hash((b * 0x9e3779b1u) ^ 0xb54a1dc3u);
    EXPECT_NEAR(w.body_velocity(b).x, u / std::sqrt(u * u + 1) * 5.0f, 1e-5f);
    const std::pair<std::uint32_t, std::uint32_t> spare[] = {{2, 7}};
    const auto again = w.apply_blast({0, 0, 0}, 10, 10, 4, 1, spare);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].sub_tag, 8u);
    EXPECT_GE(blast_hash(0), -1.0f);
    EXPECT_LT(blast_hash(0xffffffffu), 1.0f);
}

TEST(PhysicsPassages, FootprintsBoxesAndStackedFloors) {
    PassageFilter f;
    std::vector<FloorPassage> many(60, FloorPassage{0, 0, 1, 0, 2, 2, 0, 0});
    f.set_floors(many);
    EXPECT_EQ(f.floor_count, 48u);
    EXPECT_TRUE(f.passage_contains({1, 1, 0.5f}));
    EXPECT_FALSE(f.passage_contains({1, -1, 0.5f}));  // at or below the floor
    EXPECT_FALSE(f.passage_contains({3, 1, 0.5f}));

    const FloorPassage stacked[] = {{0, 0, 1, 0, 5, 5, 0, 1}, {0, 0, 1, 0, 5, 5, 5, 1}};
    f.set_floors(stacked);
    EXPECT_FALSE(f.passage_contains({0, 3, 0}));
    EXPECT_TRUE(f.passage_contains({0, 6, 0}));

    f.set_floors({});
    const PassageBox box[] = {{{10, 2, 0}, 0, 1, 1, 1, 3}};  // axis along z
    f.set_boxes(box);
    EXPECT_TRUE(f.passage_box_contains({12, 2.5f, 0.5f}));
    EXPECT_FALSE(f.passage_box_contains({10, 2, 2}));
    EXPECT_FALSE(f.passage_box_contains({10, 4, 0}));
    EXPECT_TRUE(f.passage_contains({10, 2, 0}));
}

TEST(PhysicsPassages, PlayerDrivesThroughAWallInsideAPassageAndCarsDoNot) {
    for (std::uint32_t tag : {kTagPlayer, kTagCar}) {
        SCOPED_TRACE(tag);
        PhysicsWorld w;
        add_flat_ground(w, 1, -32, -32);
        // A wall mesh across the road at z = 6: two vertical triangles.
        const std::vector<float> wall = {-5, -1, 6, 5, -1, 6, 5, 4, 6, -5, 4, 6};
        const std::vector<std::uint32_t> idx = {0, 1, 2, 0, 2, 3};
        ASSERT_TRUE(w.register_tile(2, wall, idx, false));
        w.ensure_tiles_around(Vec3{0, 0, 0}, 10);
        const FloorPassage gate[] = {{0, 6, 0, 1, 3, 3, 0.0f, 0}};  // axis along z
        w.set_floor_passages(gate);
        const auto id = w.add_body(car_spec(tag, {0, 0.55f, 0}));
        for (int i = 0; i < 90; ++i) {
            w.set_body_velocity(id, {0, w.body_velocity(id).y, 8});
            w.step();
        }
        if (tag == kTagPlayer) {
            EXPECT_GT(w.body_pose(id).position.z, 9.0f);
        } else {
            EXPECT_LT(w.body_pose(id).position.z, 6.0f);
        }
    }
}

}  // namespace
}  // namespace dv::physics
