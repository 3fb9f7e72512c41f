#pragma once
// The "fun" sub-document of the status: counters of everything the player can knock over, blow up,
// jump or scare. The session gathers the figures; this writes them.
#include "dv-core/json_write.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dv::session {

// Ambient creature kinds, numbered as the creature system numbers them.
enum class CreatureKind : std::uint8_t { Pigeon = 0, Gull, Starling, Duck, Hen, Goose, Heron, Fish };
const char* creature_kind_name(CreatureKind kind);

struct FunCreature {
    CreatureKind kind = CreatureKind::Pigeon;
    double x = 0.0, y = 0.0, z = 0.0;
};

struct FunJump {
    double distance = 0.0;
    double air = 0.0;
    bool roundabout = false;
};

struct FunStation {
    enum class State : std::uint8_t { Idle, Armed, Collapsing, Burnt };
    std::string name;
    double x = 0.0, z = 0.0, heading = 0.0;
    bool special = false;
    std::uint32_t islands = 0;
    std::int32_t side = 0;
    bool fitted = false;
    State state = State::Idle;
    std::vector<std::array<double, 2>> pump;  // outline, (x, z) pairs
};

struct FunRoundabout {
    double x = 0.0, z = 0.0, radius = 0.0, height = 0.0;
};

struct FunStall {
    std::string name;
    double x = 0.0, z = 0.0;
    bool down = false;
    bool at_rest = false;
};

struct FunFigures {
    std::uint64_t props = 0, knocked = 0, moving = 0;
    std::uint64_t explosives = 0;
    std::uint32_t exploded = 0, explosions = 0;
    std::uint64_t debris = 0, fires = 0, scorch = 0;
    std::uint32_t jumps = 0;
    double best_jump = 0.0;
    std::optional<FunJump> last_jump;
    std::vector<FunStation> stations;        // written only with detail
    std::vector<FunRoundabout> roundabouts;  // written only with detail
    std::vector<FunCreature> creatures;
    std::array<double, 2> creature_centre{};  // x, z
    std::uint64_t creatures_drawn = 0;
    std::uint32_t flocks = 0, creature_jumps = 0, scatters = 0;
    std::vector<FunStall> stalls;
    std::uint64_t particles = 0, prop_writes = 0, prop_misses = 0;
    // Street furniture.
    std::uint64_t furniture_objects = 0, furniture_knocked = 0, furniture_moving = 0;
    std::uint32_t knocked_total = 0, glass = 0, checked = 0;
    std::array<std::uint32_t, 2> drawn_objects{};
    std::uint32_t drawn_cubes = 0, drawn_cylinders = 0, drawn_spheres = 0, drawn_blended = 0, drawn_boards = 0,
                  drawn_draws = 0, drawn_rebuilds = 0;
};

core::Json fun_status_document(const FunFigures& figures, bool detail);

}  // namespace dv::session
