#pragma once
// Which world chunks the game wants around a moving focus, which to request next and which to
// give up. It loads nothing itself: the session fetches what it plans, and the chunk install
// registers what arrives.
#include "dv-data/stream_budget.hpp"
#include "dv-game/game/stream_index.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dv::world {
struct World;
}
namespace dv::physics {
class PhysicsWorld;
}

namespace dv::game {

struct StreamSettings {
    double game_view = 2150.0;
    double game_drop = 3500.0;
    double game_lead = 1550.0;
    double lead_seconds = 20.0;
    double party_radius = 550.0;
    double refresh_interval = 0.2;
    std::uint64_t game_requests = 4;
    double game_spawn = 200.0;

    static StreamSettings desktop() { return {}; }
    static StreamSettings phone() { return {650.0, 1100.0, 250.0, 6.0, 550.0, 0.2, 2, 200.0}; }
};

// The five stream values a device budget set may override; requests at least 1.
StreamSettings apply_stream_overrides(StreamSettings settings, const std::optional<data::TierBudget>& budget);

// The ground registry's parameters that construction sets from the index budgets.
struct GroundParams {
    data::PhysicsTileSettings tiles;  // tile ring, registration reach, prune distance
    std::optional<double> secondary_cap;
};

struct ChunkIndex {
    std::vector<std::uint32_t> wide;
    std::vector<std::uint32_t> marks;
    std::unordered_map<std::string, std::uint32_t> keys;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;  // (cx, cz) packed
    std::uint32_t epoch = 0;

    static constexpr double kCell = 1024.0;
    static ChunkIndex build(std::span<const ChunkRef> chunks);
    std::optional<std::uint32_t> find_key(const std::string& key) const;
    void mark(std::uint32_t i, std::vector<std::uint32_t>& list);
    void collect_near(double x, double z, double r, std::vector<std::uint32_t>& list);
};

using Point = std::pair<double, double>;

struct GameStream {
    GroundParams ground;
    std::vector<ChunkRef> chunks;
    std::vector<std::string> retire;
    ChunkIndex index;
    std::vector<std::uint32_t> scratch;
    std::unordered_map<std::string, std::vector<std::uint64_t>> loaded;
    std::unordered_set<std::string> pending;
    std::unordered_map<std::string, double> wanted;
    StreamSettings settings;
    double refresh_timer = 0.0;
    double focus_x = 0.0, focus_z = 0.0;

    static GameStream make(WorldIndex index, StreamSettings settings);

    void set_focus(double x, double z, double lead_x, double lead_z, std::span<const Point> extra, double radius);
    void tick(double dt, double x, double z, double vx, double vz, std::span<const Point> extra);
    std::vector<std::string> plan_requests();
    void replace_chunks(std::vector<ChunkRef> list);
    std::uint64_t missing_near(double x, double z, double r) const;
    bool covers(double x, double z) const;
    // Gives up retire-list chunks, at most `limit` of them.
    std::vector<std::string> retire_step(world::World& world, physics::PhysicsWorld& physics,
                                         std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
};

// Distance from a point to a chunk's rectangle; 0 inside.
double chunk_distance(const ChunkRef& c, double x, double z);

// Removes a loaded chunk's part from the world and its ground tiles from the physics world.
void retire_chunk(GameStream& stream, world::World& world, physics::PhysicsWorld& physics, const std::string& key);

}  // namespace dv::game
