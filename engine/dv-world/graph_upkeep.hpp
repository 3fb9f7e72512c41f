#pragma once
// The game's per-frame upkeep of the world's road graph: ground registration when chunk
// installation left time, queued passability rechecks, removal of edges near the player that run
// into walls, and the race graph built a slice at a time.
#include "dv-world/road_graph.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace dv::world {

struct World;

// The straight line of one graph edge: its first node, its unit direction and its road.
struct EdgeFrame {
    double x = 0.0, z = 0.0;
    double dir_x = 0.0, dir_z = 0.0;
    std::uint32_t road = 0;
};

// The traffic brain's resumable race-graph filter, seen from here.
class RaceGraphBuild {
public:
    virtual ~RaceGraphBuild() = default;
    // Advances by at most max_steps within budget_ms; true when finished.
    virtual bool step(const World& world, std::uint32_t max_steps, double budget_ms) = 0;
    // Turns the finished filter into the race graph and attaches it to the world.
    virtual void finish_and_attach(const World& world) = 0;
};

// What the upkeep reads of the game and asks of the ground, the physics world and the traffic brain.
struct BackgroundGame {
    World* world = nullptr;
    double install_ms = 0.0;        // spent installing chunk jobs this frame
    std::size_t queued_chunk_jobs = 0;
    bool national = false;
    double clock = 0.0;             // game seconds
    double player_x = 0.0, player_z = 0.0;
    // Kept across frames; dropped by the game when a new national world is adopted.
    std::unique_ptr<RaceGraphBuild> race_graph_build;

    std::function<void(bool work)> process_ground_queue;
    TilePending tile_pending;
    // Whether a ray between the points s0 and s1 along the edge, shifted sideways by the offset and
    // raised above the road, hits a wall of the physics world.
    std::function<bool(const EdgeFrame&, double s0, double s1, double lateral)> edge_wall_hit;
    std::function<std::unique_ptr<RaceGraphBuild>()> new_race_graph_build;
    // Whether the world already holds a race graph.
    std::function<bool(const World&)> has_race_graph;
};

// Tests one candidate edge for walls in pieces of at most 6 m and removes it from the graph when a
// piece is blocked across the road; the pair is marked examined either way. True when removed.
bool examine_edge_for_walls(BackgroundGame& game, const UncheckedEdge& edge);

// The per-frame step; the game calls it right after installing its chunk jobs.
void chunk_jobs_background(BackgroundGame& game);

}  // namespace dv::world
