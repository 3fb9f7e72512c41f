#include "dv-world/graph_upkeep.hpp"

#include "dv-core/frame.hpp"
#include "dv-core/jobs.hpp"
#include "dv-core/prof.hpp"
#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>

namespace dv::world {

namespace {
constexpr double kCandidateRadius = 48.0;
constexpr std::size_t kCandidatesPerFrame = 4;
constexpr std::uint64_t kRechecksPerFrame = 24;
constexpr double kShortestTested = 3.0;
constexpr double kEndTrim = 0.4;    // the junction areas at both ends are not tested
constexpr double kPieceLength = 6.0;
constexpr double kSideOffset = 1.1;
constexpr double kRaceGraphSliceMs = 0.75;
constexpr std::uint32_t kRaceGraphSteps = 400;
}  // namespace

bool examine_edge_for_walls(BackgroundGame& game, const UncheckedEdge& e) {
    RoadGraph& graph = game.world->graph;
    graph.pair_flag(e.a, e.b);
    const auto A = graph.position(e.a), B = graph.position(e.b);
    const double L = std::hypot(B[0] - A[0], B[1] - A[1]);
    if (!(L >= kShortestTested) || !game.edge_wall_hit) return false;
    const EdgeFrame frame{A[0], A[1], (B[0] - A[0]) / L, (B[1] - A[1]) / L, static_cast<std::uint32_t>(e.road)};
    const double T = L - kEndTrim - kEndTrim;
    const double pieces = std::max(std::ceil(T / kPieceLength), 1.0);
    const auto n = static_cast<std::uint64_t>(std::min(pieces, 1.0e6));
    for (std::uint64_t j = 0; j < n; ++j) {
        const double s0 = kEndTrim + static_cast<double>(j) * T / static_cast<double>(n);
        const double s1 = kEndTrim + static_cast<double>(j + 1) * T / static_cast<double>(n);
        // A post in the middle of the road blocks the centre ray only; a wall across it blocks a side too.
        if (game.edge_wall_hit(frame, s0, s1, 0.0) &&
            (game.edge_wall_hit(frame, s0, s1, kSideOffset) || game.edge_wall_hit(frame, s0, s1, -kSideOffset))) {
            graph.remove_edge(e.a, e.b);
            return true;
        }
    }
    return false;
}

void chunk_jobs_background(BackgroundGame& game) {
    if (!game.world) return;
    auto scope = core::ProfScope::enter("g.cj_background");
    World& world = *game.world;
    if (game.install_ms < 1.0 && game.process_ground_queue) game.process_ground_queue(true);
    world.graph.recheck_edges(world, kRechecksPerFrame);
    if (!game.national) return;

    const TilePending pending = game.tile_pending ? game.tile_pending : TilePending([](std::int32_t, std::int32_t) {
        return false;
    });
    for (const UncheckedEdge& e :
         world.graph.unchecked_edges_near(game.player_x, game.player_z, kCandidateRadius, kCandidatesPerFrame, pending))
        examine_edge_for_walls(game, e);

    if (!(game.clock >= 4.0) || game.queued_chunk_jobs != 0 || !(game.install_ms < 1.0)) return;
    const auto has_race_graph = [&] { return game.has_race_graph && game.has_race_graph(world); };
    if (!game.race_graph_build && has_race_graph()) return;
    auto race_scope = core::ProfScope::enter("g.race_graph");
    if (!game.race_graph_build) {
        if (!game.new_race_graph_build) return;
        game.race_graph_build = game.new_race_graph_build();
        if (!game.race_graph_build) return;
    }
    const core::JobGrant grant = core::jobs_request_budget(core::JobKind::RaceGraph, kRaceGraphSliceMs);
    if (!grant.granted) return;
    bool finished = false;
    {
        const core::PhaseScope phase(core::FramePhase::Jobs);
        const double start = core::prof_now();
        finished = game.race_graph_build->step(world, kRaceGraphSteps, grant.ms);
        core::jobs_record_run(core::JobKind::RaceGraph, grant.ms, core::prof_now() - start, !finished);
    }
    if (!finished) return;
    std::unique_ptr<RaceGraphBuild> state = std::move(game.race_graph_build);
    // Attached meanwhile by a race that could not wait: that one stays.
    if (has_race_graph()) return;
    state->finish_and_attach(world);
}

}  // namespace dv::world
