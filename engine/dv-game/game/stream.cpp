#include "dv-game/game/stream.hpp"

#include "dv-core/num.hpp"
#include "dv-physics/physics.hpp"
#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>

namespace dv::game {
namespace {

constexpr double kHuge = 1e9;           // coordinates at or beyond this are unusable
constexpr double kRadiusLimit = 1e6;    // radii at or beyond this are unusable
constexpr std::uint64_t kMaxCells = 256;  // a chunk over more cells is tested on every refresh
constexpr double kAheadPenalty = 200.0;   // chunks not ahead of the player come this much later

bool usable(double v) { return std::isfinite(v) && std::abs(v) < kHuge; }

std::int32_t cell_of(double v) {
    return static_cast<std::int32_t>(saturating_cast<std::int64_t>(std::floor(v / ChunkIndex::kCell)));
}
std::int64_t cell64(double v) { return saturating_cast<std::int64_t>(std::floor(v / ChunkIndex::kCell)); }

std::uint64_t pack(std::int32_t cx, std::int32_t cz) {
    return (std::uint64_t{static_cast<std::uint32_t>(cx)} << 32) | static_cast<std::uint32_t>(cz);
}

}  // namespace

StreamSettings apply_stream_overrides(StreamSettings s, const std::optional<data::TierBudget>& budget) {
    const data::WorldStreamSettings w =
        data::world_stream_settings({s.game_view, s.game_drop, s.game_lead, s.game_requests, s.game_spawn}, budget, 0.0);
    s.game_view = w.view;
    s.game_drop = w.drop;
    s.game_lead = w.lead;
    s.game_requests = w.requests;
    s.game_spawn = w.spawn;
    return s;
}

double chunk_distance(const ChunkRef& c, double x, double z) {
    const double dx = std::max({x - c.max_x, c.min_x - x, 0.0});
    const double dz = std::max({z - c.max_z, c.min_z - z, 0.0});
    return std::hypot(dx, dz);
}

ChunkIndex ChunkIndex::build(std::span<const ChunkRef> chunks) {
    ChunkIndex index;
    index.marks.assign(chunks.size(), 0);
    for (std::uint32_t i = 0; i < chunks.size(); ++i) {
        const auto& c = chunks[i];
        const bool duplicate = !index.keys.emplace(c.key, i).second;
        const bool unplaceable = !usable(c.min_x) || !usable(c.min_z) || !usable(c.max_x) || !usable(c.max_z);
        if (duplicate || unplaceable) {
            index.wide.push_back(i);
            continue;
        }
        const std::int64_t x0 = cell64(c.min_x), x1 = cell64(c.max_x), z0 = cell64(c.min_z), z1 = cell64(c.max_z);
        if (x1 < x0 || z1 < z0 ||
            static_cast<std::uint64_t>(x1 - x0 + 1) * static_cast<std::uint64_t>(z1 - z0 + 1) > kMaxCells) {
            index.wide.push_back(i);
            continue;
        }
        for (std::int64_t cz = z0; cz <= z1; ++cz)
            for (std::int64_t cx = x0; cx <= x1; ++cx)
                index.cells[pack(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz))].push_back(i);
    }
    return index;
}

std::optional<std::uint32_t> ChunkIndex::find_key(const std::string& key) const {
    const auto it = keys.find(key);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

void ChunkIndex::mark(std::uint32_t i, std::vector<std::uint32_t>& list) {
    if (marks[i] == epoch) return;
    marks[i] = epoch;
    list.push_back(i);
}

void ChunkIndex::collect_near(double x, double z, double r, std::vector<std::uint32_t>& list) {
    if (!(r >= 0.0)) r = r < 0.0 ? 0.0 : r;
    const std::int64_t z0 = cell64(z - r), z1 = cell64(z + r), x0 = cell64(x - r), x1 = cell64(x + r);
    if (z1 < z0 || x1 < x0) return;
    // Callers pass points below 1e9 and radii below 1e6, so the range stays small.
    for (std::int64_t cz = z0; cz <= z1; ++cz) {
        for (std::int64_t cx = x0; cx <= x1; ++cx) {
            const auto it = cells.find(pack(static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cz)));
            if (it == cells.end()) continue;
            for (const std::uint32_t i : it->second) mark(i, list);
        }
    }
}

GameStream GameStream::make(WorldIndex index, StreamSettings settings) {
    GameStream s;
    if (index.chunk_size > 0.0 && index.chunk_size <= 500.0) settings.game_requests = std::min<std::uint64_t>(settings.game_requests, 2);
    if (index.view_radius && !std::isnan(*index.view_radius)) {
        settings.game_view = settings.game_view >= 1000.0 ? *index.view_radius
                                                          : std::min(settings.game_view, *index.view_radius);
    }
    s.index = ChunkIndex::build(index.chunks);
    s.chunks = std::move(index.chunks);
    s.settings = settings;
    return s;
}

void GameStream::set_focus(double x, double z, double lead_x, double lead_z, std::span<const Point> extra,
                           double radius) {
    focus_x = x;
    focus_z = z;
    retire.clear();
    std::vector<std::uint32_t> candidates = std::move(scratch);
    candidates.clear();
    if (++index.epoch == 0) {
        std::fill(index.marks.begin(), index.marks.end(), 0u);
        index.epoch = 1;
    }
    for (const std::uint32_t i : index.wide) index.mark(i, candidates);

    const double hx = x + 0.5 * lead_x, hz = z + 0.5 * lead_z;
    const double fx = x + lead_x, fz = z + lead_z;
    const bool ok = usable(x) && usable(z) && std::isfinite(radius) && radius < kRadiusLimit && usable(fx) &&
                    usable(fz) && usable(hx) && usable(hz) && std::isfinite(settings.party_radius) &&
                    settings.party_radius < kRadiusLimit;
    if (ok) {
        index.collect_near(x, z, radius, candidates);
        index.collect_near(hx, hz, radius, candidates);
        index.collect_near(fx, fz, radius, candidates);
        for (const auto& [px, pz] : extra)
            if (usable(px) && usable(pz)) index.collect_near(px, pz, settings.party_radius, candidates);
    } else {
        for (std::uint32_t i = 0; i < chunks.size(); ++i) index.mark(i, candidates);
    }

    std::vector<std::string> orphans;
    for (const auto& [key, tiles] : loaded) {
        if (const auto i = index.find_key(key)) {
            index.mark(*i, candidates);
        } else {
            orphans.push_back(key);
        }
    }
    // Hash-map order must not leak into the retire list.
    std::sort(orphans.begin(), orphans.end());
    std::sort(candidates.begin(), candidates.end());

    std::unordered_map<std::string, double> fresh;
    for (const std::uint32_t i : candidates) {
        const ChunkRef& c = chunks[i];
        const double F = chunk_distance(c, x, z);
        const double H = chunk_distance(c, hx, hz);
        const double L = chunk_distance(c, fx, fz);
        const double G = std::isnan(L) ? H : std::isnan(H) ? L : std::min(H, L);
        bool want = radius > F || radius > G;
        for (const auto& [px, pz] : extra) {
            if (want) break;
            if (std::isfinite(px) && std::isfinite(pz) && chunk_distance(c, px, pz) < settings.party_radius) want = true;
        }
        if (want) {
            double p;
            if (F <= 0.0) {
                p = 0.0;
            } else if (F > G) {
                const double g = G + kAheadPenalty;
                p = std::isnan(g) ? F : std::min(F, g);
            } else {
                p = F + kAheadPenalty;
            }
            fresh.insert_or_assign(c.key, p);
        } else if (loaded.contains(c.key) && F > settings.game_drop && G > settings.game_drop) {
            retire.push_back(c.key);
        }
    }
    scratch = std::move(candidates);
    retire.insert(retire.end(), orphans.begin(), orphans.end());
    std::erase_if(pending, [&](const std::string& k) { return !fresh.contains(k); });
    wanted = std::move(fresh);
}

void GameStream::tick(double dt, double x, double z, double vx, double vz, std::span<const Point> extra) {
    refresh_timer -= dt;
    if (refresh_timer > 0.0) return;
    refresh_timer = settings.refresh_interval;
    const double speed = std::hypot(vx, vz);
    const double product = settings.lead_seconds * speed;
    const double lead = std::isnan(product) ? settings.game_lead : std::min(settings.game_lead, product);
    double lx = 0.0, lz = 0.0;
    if (speed > 0.0) {
        lx = vx / speed * lead;
        lz = vz / speed * lead;
    }
    set_focus(x, z, lx, lz, extra, settings.game_view);
}

std::vector<std::string> GameStream::plan_requests() {
    std::vector<std::pair<double, const std::string*>> open;
    for (const auto& [key, priority] : wanted)
        if (!loaded.contains(key) && !pending.contains(key)) open.emplace_back(priority, &key);
    std::sort(open.begin(), open.end(), [](const auto& a, const auto& b) {
        if (const auto o = std::strong_order(a.first, b.first); o != 0) return o < 0;
        return *a.second < *b.second;
    });
    const std::uint64_t n = pending.size() >= settings.game_requests ? 0 : settings.game_requests - pending.size();
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < n && i < open.size(); ++i) {
        pending.insert(*open[i].second);
        out.push_back(*open[i].second);
    }
    return out;
}

void GameStream::replace_chunks(std::vector<ChunkRef> list) {
    wanted.clear();
    pending.clear();
    index = ChunkIndex::build(list);
    std::vector<std::string> unknown;
    for (const auto& [key, tiles] : loaded)
        if (!index.find_key(key)) unknown.push_back(key);
    std::sort(unknown.begin(), unknown.end());
    retire.insert(retire.end(), unknown.begin(), unknown.end());
    chunks = std::move(list);
    refresh_timer = 0.0;
}

std::uint64_t GameStream::missing_near(double x, double z, double r) const {
    std::uint64_t n = 0;
    for (const auto& c : chunks)
        if (chunk_distance(c, x, z) < r && !loaded.contains(c.key)) ++n;
    return n;
}

bool GameStream::covers(double x, double z) const {
    if (chunks.empty()) return true;
    const auto inside = [&](std::uint32_t i) {
        const auto& c = chunks[i];
        return c.min_x <= x && x <= c.max_x && c.min_z <= z && z <= c.max_z;
    };
    for (const std::uint32_t i : index.wide)
        if (inside(i)) return true;
    if (!usable(x) || !usable(z)) return false;
    const auto it = index.cells.find(pack(cell_of(x), cell_of(z)));
    if (it == index.cells.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(), inside);
}

std::vector<std::string> GameStream::retire_step(world::World& world, physics::PhysicsWorld& physics,
                                                 std::uint64_t limit) {
    std::vector<std::string> out;
    while (out.size() < limit && !retire.empty()) {
        std::string key = std::move(retire.back());
        retire.pop_back();
        if (!wanted.contains(key) && loaded.contains(key)) {
            retire_chunk(*this, world, physics, key);
            out.push_back(std::move(key));
        }
    }
    return out;
}

void retire_chunk(GameStream& stream, world::World& world, physics::PhysicsWorld& physics, const std::string& key) {
    const auto it = stream.loaded.find(key);
    if (it == stream.loaded.end()) return;
    for (const std::uint64_t tile : it->second) physics.remove_tile(tile);
    stream.loaded.erase(it);
    world.remove_named_obstacles(key);
}

}  // namespace dv::game
