#pragma once
// The game's single rigid-body world. Callers address bodies by 32-bit slot ids and never see
// engine handles; every body carries a tag and a sub-tag that travel on its contact records.
// Static ground arrives as triangle meshes per tile and is cooked into colliders on demand, on a
// worker thread "dv-physics-cook" or on the frame thread.
#include "dv-physics/desc.hpp"
#include "dv-physics/passage.hpp"
#include "dv-physics/query.hpp"
#include "dv-physics/types.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class btRigidBody;

namespace dv::physics {

// Step timing kept while DV_PHYS_COUNTERS is on.
struct StepStats {
    std::uint64_t substeps = 0;
    double step_ms = 0, narrow_ms = 0, broad_ms = 0, solver_ms = 0, max_step_ms = 0;
    std::uint64_t over_1 = 0, over_2 = 0, over_4 = 0;
};

// First touch of a pair of colliders, reported once until the pair separates.
struct Contact {
    std::uint32_t tag_a = 0, sub_tag_a = 0, tag_b = 0, sub_tag_b = 0;  // tags above 5 read 6
    Vec3 point;   // on collider A, world frame
    Vec3 normal;  // from A to B
    float speed = 0.0f;  // approach speed along the normal
};

// A sliding contact involving a vehicle (recorded only while scrape recording is on).
struct Scrape {
    std::uint32_t tag_a = 0, sub_tag_a = 0, tag_b = 0, sub_tag_b = 0;
    Vec3 point, normal, velocity_a, velocity_b;
    float approach = 0.0f;
    float slide = 0.0f;
};

// The player touching a traffic car.
struct TrafficTouch {
    std::uint32_t traffic_sub_tag = 0;
    std::uint32_t traffic_slot = 0;
    Vec3 normal;  // from the player towards the traffic car
    Vec3 point;
};

// The player's most horizontal contact with static geometry in the last substep.
struct WallContact {
    bool present = false;
    Vec3 normal;  // from the static surface towards the player
    Vec3 point;
};

struct BlastHit {
    std::uint32_t tag = 0, sub_tag = 0, slot = 0;
    float factor = 0.0f;
};

struct PhysicsConfig {
    std::uint64_t min_tiles_per_step = 1;
    std::uint64_t max_contacts_per_step = 256;
    std::uint64_t tile_triangle_budget = 0;
    Vec3 gravity{0.0f, -9.81f, 0.0f};
    std::uint32_t min_substeps = 2;
    float near_radius = 64.0f;
    float prefetch_distance = 770.0f;
    float replan_interval = 0.1f;
    float lookahead_cap = 3.0f;
    float lookahead_speed = 25.0f;
    float impact_threshold = 0.5f;
    std::uint16_t trimesh_flags = 176;  // merge duplicates 16, delete degenerates 32, fix internal edges 128
};

inline constexpr std::uint16_t kTrimeshMergeDuplicates = 16;
inline constexpr std::uint16_t kTrimeshDeleteDegenerates = 32;
inline constexpr std::uint16_t kTrimeshFixInternalEdges = 128;

struct FocusPoint {
    Vec3 position;
    Vec3 velocity;
};

struct TileBox {
    Quat rotation;
    Vec3 centre;
    Vec3 half_extents;
};

struct TileStats {
    std::uint64_t cooked_tiles = 0, cooked_triangles = 0, uncooked_tiles = 0, raw_bytes = 0;
};

// The body interface handed to vehicle code, in its fixed slot order.
class Physics {
public:
    virtual ~Physics() = default;
    virtual std::uint32_t add_body(const BodySpec& spec) = 0;                    // 0
    virtual void remove_body(std::uint32_t slot) = 0;                            // 1
    virtual BodyPose body_pose(std::uint32_t slot) const = 0;                    // 2
    virtual void set_body_pose(std::uint32_t slot, BodyPose pose) = 0;           // 3
    virtual Vec3 body_velocity(std::uint32_t slot) const = 0;                    // 4
    virtual Vec3 body_spin(std::uint32_t slot) const = 0;                        // 5
    virtual void set_body_velocity(std::uint32_t slot, Vec3 v) = 0;              // 6
    virtual void set_body_spin(std::uint32_t slot, Vec3 w) = 0;                  // 7
    virtual bool apply_impulse_at(std::uint32_t slot, Vec3 impulse, Vec3 point) = 0;  // 8
    virtual void add_force_at(std::uint32_t slot, Vec3 force, Vec3 point) = 0;   // 9
    virtual void set_body_grip(std::uint32_t slot, float grip) = 0;              // 10
    virtual void set_body_ignores_terrain(std::uint32_t slot, bool ignore) = 0;  // 11
    virtual RayHit raycast(Vec3 origin, Vec3 direction, float max_distance) const = 0;  // 12
    virtual void step() = 0;                                                     // 13
    virtual std::vector<Contact> take_events() = 0;                              // 14
    virtual void set_focus_points(std::span<const Vec3> points) = 0;             // 15
    virtual void ensure_tiles_around(Vec3 point, float radius) = 0;              // 16
    virtual void shift_origin(Vec3 offset) = 0;                                  // 17
};

class PhysicsWorld final : public Physics {
public:
    PhysicsWorld();
    explicit PhysicsWorld(const PhysicsConfig& config);
    static PhysicsWorld with_config(const PhysicsConfig& config);
    ~PhysicsWorld() override;
    PhysicsWorld(PhysicsWorld&&) noexcept;
    PhysicsWorld& operator=(PhysicsWorld&&) noexcept;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The Physics interface.
    std::uint32_t add_body(const BodySpec& spec) override;
    void remove_body(std::uint32_t slot) override;
    BodyPose body_pose(std::uint32_t slot) const override;
    void set_body_pose(std::uint32_t slot, BodyPose pose) override;
    Vec3 body_velocity(std::uint32_t slot) const override;
    Vec3 body_spin(std::uint32_t slot) const override;
    void set_body_velocity(std::uint32_t slot, Vec3 v) override;
    void set_body_spin(std::uint32_t slot, Vec3 w) override;
    bool apply_impulse_at(std::uint32_t slot, Vec3 impulse, Vec3 point) override;
    void add_force_at(std::uint32_t slot, Vec3 force, Vec3 point) override;
    void set_body_grip(std::uint32_t slot, float grip) override;
    void set_body_ignores_terrain(std::uint32_t slot, bool ignore) override;
    RayHit raycast(Vec3 origin, Vec3 direction, float max_distance) const override;
    void step() override;
    std::vector<Contact> take_events() override;
    void set_focus_points(std::span<const Vec3> points) override;
    void ensure_tiles_around(Vec3 point, float radius) override;
    void shift_origin(Vec3 offset) override;

    // Bodies.
    std::uint32_t add_body(const BodyDesc& desc);
    std::uint32_t add_body_reporting(BodyDesc desc);
    std::uint32_t add_debris_box(std::uint32_t sub_tag, Vec3 position, Vec3 size, Vec3 linear_velocity,
                                 Vec3 angular_velocity);
    std::uint32_t add_box_body(ShapeKind kind, Vec3 dimensions, Vec3 collider_offset, BodyPose pose,
                               std::uint32_t tag, std::uint32_t sub_tag, float friction);
    std::optional<std::uint32_t> find_body(std::uint32_t tag, std::uint32_t sub_tag) const;
    std::optional<BodyMass> body_mass(std::uint32_t slot) const;
    void set_collision_filter(std::uint32_t slot, std::uint8_t mode);
    void set_light_groups(std::uint32_t slot, bool light);
    void set_passage_filtering(std::uint32_t slot, bool on);
    void suspend_ccd_player(bool flag, std::uint32_t slot);
    void suspend_ccd_unit(bool flag, std::uint32_t slot);
    void set_focus_motion(std::span<const FocusPoint> points);
    bool body_ccd(std::uint32_t slot) const;
    float body_friction(std::uint32_t slot) const;
    std::uint32_t slot_count() const;
    // The engine body of a slot in use; null for a free or unknown slot.
    const btRigidBody* body(std::uint32_t slot) const;
    btRigidBody* body_mut(std::uint32_t slot);

    // Step, contact outputs and passages.
    void step(float dt);
    void set_scrape_recording(bool on);
    void swap_scrapes(std::vector<Scrape>& caller);
    std::span<const TrafficTouch> traffic_touches() const;
    const WallContact& wall_contact() const;
    void set_floor_passages(std::span<const FloorPassage> list);
    void set_passage_boxes(std::span<const PassageBox> list);
    const PassageFilter& passages() const;
    std::vector<BlastHit> apply_blast(Vec3 centre, float radius, float push, float lift, float spin,
                                      std::span<const std::pair<std::uint32_t, std::uint32_t>> excluded);

    // Static tiles.
    bool register_tile(std::uint64_t key, std::span<const float> vertices, std::span<const std::uint32_t> indices,
                       bool terrain);
    bool remove_tile(std::uint64_t key);
    void ensure_tiles_around(std::span<const Vec3> points, float radius);
    void ensure_tiles_default(std::span<const Vec3> points);
    std::uint64_t cook_nearest_within_budget(Vec3 point, std::uint64_t triangle_budget);
    void cook_tile(std::uint64_t key);
    std::uint64_t static_memory_estimate() const;
    TileStats tile_stats() const;
    bool tile_cooked(std::uint64_t key) const;
    bool tile_has_collider(std::uint64_t key) const;
    std::vector<std::uint64_t> cook_queue_keys() const;  // best last, as the queue holds them
    // Cuts the world off from its cook worker as if the thread had died (for tests of that path).
    void sever_cook_worker();

    const QueryGrid& query_grid() const;
    std::array<double, 3> origin() const;
    std::uint64_t steps_taken() const;
    const PhysicsConfig& config() const;
    const StepStats& step_stats() const;
    // One record per substep while DV_PHYS_TRACE and DV_PHYS_COUNTERS are on.
    const std::vector<std::array<float, 9>>& trace_records() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Substeps of one step of dt: ceil(dt x 60 - 0.01), at least 1 and at least the configured least.
std::uint32_t substep_count(float dt, std::uint32_t min_substeps);

// The slot id of tile colliders in their user data.
inline constexpr std::uint32_t kTileSlot = 0xffffffffu;

}  // namespace dv::physics
