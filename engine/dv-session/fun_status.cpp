#include "dv-session/fun_status.hpp"

#include "dv-session/session.hpp"

#include <cmath>

namespace dv::session {

namespace {

using core::Json;
using core::json_f64;

constexpr std::size_t kKindCount = 8;

std::uint64_t count_kind(const std::vector<FunCreature>& list, CreatureKind kind) {
    std::uint64_t n = 0;
    for (const FunCreature& c : list) n += c.kind == kind;
    return n;
}

const char* station_state_name(FunStation::State s) {
    switch (s) {
        case FunStation::State::Idle: return "Idle";
        case FunStation::State::Armed: return "Armed";
        case FunStation::State::Collapsing: return "Collapsing";
        case FunStation::State::Burnt: return "Burnt";
    }
    return "Idle";
}

// Per kind, the creature nearest the centre (the first met wins a tie), in first-met order.
Json nearest_json(const FunFigures& f) {
    struct Pick {
        const FunCreature* creature = nullptr;
        double distance = 0.0;
    };
    std::array<Pick, kKindCount> best{};
    std::vector<std::size_t> order;
    for (const FunCreature& c : f.creatures) {
        const std::size_t k = static_cast<std::size_t>(c.kind);
        if (k >= kKindCount) continue;
        const double d = std::hypot(c.x - f.creature_centre[0], c.z - f.creature_centre[1]);
        if (!best[k].creature) {
            best[k] = {&c, d};
            order.push_back(k);
        } else if (d < best[k].distance) {
            best[k] = {&c, d};
        }
    }
    Json list = Json::array();
    for (std::size_t k : order) {
        const FunCreature& c = *best[k].creature;
        list.push_back(Json{{"kind", creature_kind_name(c.kind)}, {"x", json_f64(c.x)}, {"y", json_f64(c.y)},
                            {"z", json_f64(c.z)}});
    }
    return list;
}

}  // namespace

const char* creature_kind_name(CreatureKind kind) {
    static constexpr std::array<const char*, kKindCount> kNames = {"Pigeon", "Gull",  "Starling", "Duck",
                                                                  "Hen",    "Goose", "Heron",    "Fish"};
    const auto k = static_cast<std::size_t>(kind);
    return k < kKindCount ? kNames[k] : "Fish";
}

Json fun_status_document(const FunFigures& f, bool detail) {
    Json stations = Json::array();
    Json roundabouts = Json::array();
    if (detail) {
        for (std::size_t i = 0; i < f.stations.size(); ++i) {
            const FunStation& s = f.stations[i];
            Json pump = Json::array();
            for (const auto& p : s.pump) pump.push_back(Json::array({json_f64(p[0]), json_f64(p[1])}));
            stations.push_back(Json{{"i", i},
                                    {"name", s.name},
                                    {"x", json_f64(s.x)},
                                    {"z", json_f64(s.z)},
                                    {"heading", json_f64(s.heading)},
                                    {"special", s.special},
                                    {"islands", s.islands},
                                    {"side", s.side},
                                    {"fitted", s.fitted},
                                    {"state", station_state_name(s.state)},
                                    {"pump", std::move(pump)}});
        }
        for (const FunRoundabout& r : f.roundabouts)
            roundabouts.push_back(Json{{"x", json_f64(r.x)},
                                       {"z", json_f64(r.z)},
                                       {"radius", json_f64(r.radius)},
                                       {"height", json_f64(r.height)}});
    }

    Json doc = Json::object();
    doc["props"] = f.props;
    doc["knocked"] = f.knocked;
    doc["moving"] = f.moving;
    doc["explosives"] = f.explosives;
    doc["exploded"] = f.exploded;
    doc["explosions"] = f.explosions;
    doc["debris"] = f.debris;
    doc["fires"] = f.fires;
    doc["scorch"] = f.scorch;
    doc["jumps"] = f.jumps;
    doc["bestJump"] = json_f64(f.best_jump);
    doc["lastJump"] = f.last_jump ? Json{{"distance", json_f64(f.last_jump->distance)},
                                         {"air", json_f64(f.last_jump->air)},
                                         {"roundabout", f.last_jump->roundabout}}
                                  : Json(nullptr);
    doc["stations"] = std::move(stations);
    doc["roundabouts"] = std::move(roundabouts);
    const auto& cs = f.creatures;
    doc["creatures"] = Json{{"live", cs.size()},
                            {"drawn", f.creatures_drawn},
                            {"pigeons", count_kind(cs, CreatureKind::Pigeon)},
                            {"gulls", count_kind(cs, CreatureKind::Gull)},
                            {"ducks", count_kind(cs, CreatureKind::Duck) + count_kind(cs, CreatureKind::Hen)},
                            {"geese", count_kind(cs, CreatureKind::Goose)},
                            {"herons", count_kind(cs, CreatureKind::Heron)},
                            {"starlings", count_kind(cs, CreatureKind::Starling)},
                            {"flocks", f.flocks},
                            {"jumps", f.creature_jumps},
                            {"scatters", f.scatters}};
    doc["nearest"] = nearest_json(f);
    Json stalls = Json::array();
    for (const FunStall& s : f.stalls)
        stalls.push_back(
            Json{{"name", s.name}, {"x", json_f64(s.x)}, {"z", json_f64(s.z)}, {"down", s.down}, {"atRest", s.at_rest}});
    doc["stalls"] = std::move(stalls);
    doc["particles"] = f.particles;
    doc["propWrites"] = f.prop_writes;
    doc["propMisses"] = f.prop_misses;
    doc["furniture"] = Json{{"objects", f.furniture_objects},
                            {"knocked", f.furniture_knocked},
                            {"moving", f.furniture_moving},
                            {"knockedTotal", f.knocked_total},
                            {"glass", f.glass},
                            {"checked", f.checked},
                            {"drawn", Json{{"objects", f.drawn_objects},
                                           {"cubes", f.drawn_cubes},
                                           {"cylinders", f.drawn_cylinders},
                                           {"spheres", f.drawn_spheres},
                                           {"blended", f.drawn_blended},
                                           {"boards", f.drawn_boards},
                                           {"draws", f.drawn_draws},
                                           {"rebuilds", f.drawn_rebuilds}}}};
    return doc;
}

// The game keeps no breakable props, explosives, creatures, stalls or furniture counters yet, and
// the effect layers count nothing: every figure is the empty world's.
Json Session::fun_status_json(bool detail) const {
    FunFigures f;
    if (fx.furniture) f.furniture_objects = fx.furniture->size();
    return fun_status_document(f, detail);
}

}  // namespace dv::session
