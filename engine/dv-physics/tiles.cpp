#include "dv-core/frame.hpp"
#include "dv-core/log.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"
#include "dv-core/perf.hpp"
#include "dv-core/prof.hpp"
#include "dv-core/thread.hpp"
#include "dv-physics/impl.hpp"

#include <BulletCollision/BroadphaseCollision/btQuantizedBvh.h>
#include <BulletCollision/CollisionShapes/btTriangleInfoMap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace dv::physics {

namespace {

constexpr std::size_t kMaxInFlight = 3;
constexpr std::size_t kFrameTileCap = 16;
constexpr float kLookaheadFloor2 = 9216.0f;  // 96 m squared: looking ahead never beats being near

struct VertexKey {
    std::uint32_t x, y, z;
    friend bool operator==(const VertexKey&, const VertexKey&) = default;
};
struct VertexHash {
    std::size_t operator()(const VertexKey& k) const {
        std::uint64_t h = k.x;
        h = h * 0x9e3779b97f4a7c15ull ^ k.y;
        h = h * 0x9e3779b97f4a7c15ull ^ k.z;
        return std::size_t(h ^ (h >> 29));
    }
};

std::uint32_t bits(float f) {
    if (f == 0.0f) f = 0.0f;  // -0 and +0 are one vertex
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace

Vec3 CookedMesh::triangle_normal(int t) const {
    const int* idx = &indices[std::size_t(t) * 3];
    const btVector3 a(vertices[idx[0] * 3], vertices[idx[0] * 3 + 1], vertices[idx[0] * 3 + 2]);
    const btVector3 b(vertices[idx[1] * 3], vertices[idx[1] * 3 + 1], vertices[idx[1] * 3 + 2]);
    const btVector3 c(vertices[idx[2] * 3], vertices[idx[2] * 3 + 1], vertices[idx[2] * 3 + 2]);
    const btVector3 n = (b - a).cross(c - a);
    // A sliver too thin to have a direction counts as horizontal.
    if (n.length2() <= 0x1p-46f) return Vec3{0.0f, 1.0f, 0.0f};
    return from_bt(n.normalized());
}

std::shared_ptr<CookedMesh> build_trimesh(std::span<const float> vertices, std::span<const std::uint32_t> indices,
                                          std::uint16_t flags) {
    auto mesh = std::make_shared<CookedMesh>();
    const std::size_t vertex_count = vertices.size() / 3;
    std::vector<int> remap(vertex_count);
    if (flags & kTrimeshMergeDuplicates) {
        std::unordered_map<VertexKey, int, VertexHash> seen;
        seen.reserve(vertex_count);
        for (std::size_t i = 0; i < vertex_count; ++i) {
            const VertexKey k{bits(vertices[i * 3]), bits(vertices[i * 3 + 1]), bits(vertices[i * 3 + 2])};
            auto [it, fresh] = seen.try_emplace(k, int(mesh->vertices.size() / 3));
            if (fresh) mesh->vertices.insert(mesh->vertices.end(), &vertices[i * 3], &vertices[i * 3] + 3);
            remap[i] = it->second;
        }
    } else {
        mesh->vertices.assign(vertices.begin(), vertices.begin() + std::ptrdiff_t(vertex_count * 3));
        for (std::size_t i = 0; i < vertex_count; ++i) remap[i] = int(i);
    }
    mesh->indices.reserve(indices.size());
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const int a = remap[indices[t]], b = remap[indices[t + 1]], c = remap[indices[t + 2]];
        if (flags & kTrimeshDeleteDegenerates) {
            if (a == b || b == c || a == c) continue;
            const float* va = &mesh->vertices[std::size_t(a) * 3];
            const float* vb = &mesh->vertices[std::size_t(b) * 3];
            const float* vc = &mesh->vertices[std::size_t(c) * 3];
            const btVector3 n = (btVector3(vb[0], vb[1], vb[2]) - btVector3(va[0], va[1], va[2]))
                                    .cross(btVector3(vc[0], vc[1], vc[2]) - btVector3(va[0], va[1], va[2]));
            if (!(n.length2() > 0.0f)) continue;
        }
        mesh->indices.insert(mesh->indices.end(), {a, b, c});
    }
    if (mesh->indices.empty() || mesh->vertices.empty()) return nullptr;
    mesh->array = std::make_unique<btTriangleIndexVertexArray>(
        int(mesh->indices.size() / 3), mesh->indices.data(), int(3 * sizeof(int)), int(mesh->vertices.size() / 3),
        mesh->vertices.data(), int(3 * sizeof(btScalar)));
    mesh->shape = std::make_unique<btBvhTriangleMeshShape>(mesh->array.get(), true, true);
    if (flags & kTrimeshFixInternalEdges) {
        mesh->edges = std::make_unique<btTriangleInfoMap>();
        btGenerateInternalEdgeInfo(mesh->shape.get(), mesh->edges.get());
    }
    return mesh;
}

float tile_distance2(const Bounds& b, float px, float pz) {
    const float dx = std::max({b.min.x - px, 0.0f, px - b.max.x});
    const float dz = std::max({b.min.z - pz, 0.0f, pz - b.max.z});
    return dx * dx + dz * dz;
}

bool PhysicsWorld::register_tile(std::uint64_t key, std::span<const float> vertices,
                                 std::span<const std::uint32_t> indices, bool terrain) {
    Impl& w = *impl_;
    remove_tile(key);
    // Everything is checked before anything sized by the tile is allocated.
    if (vertices.size() < 9 || vertices.size() % 3 != 0) return false;
    if (indices.size() < 3 || indices.size() % 3 != 0) return false;
    const std::uint64_t vertex_count = vertices.size() / 3;
    // Bullet indexes with int.
    if (vertex_count > std::uint64_t(std::numeric_limits<int>::max()) ||
        indices.size() > std::uint64_t(std::numeric_limits<int>::max())) {
        return false;
    }
    for (std::uint32_t i : indices) {
        if (i >= vertex_count) return false;
    }
    for (float v : vertices) {
        if (!std::isfinite(v)) return false;
    }
    StaticTile tile;
    Bounds b{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (std::size_t i = 0; i < vertices.size(); i += 3) {
        b.min = {std::min(b.min.x, vertices[i]), std::min(b.min.y, vertices[i + 1]), std::min(b.min.z, vertices[i + 2])};
        b.max = {std::max(b.max.x, vertices[i]), std::max(b.max.y, vertices[i + 1]), std::max(b.max.z, vertices[i + 2])};
    }
    auto geometry = std::make_shared<TileGeometry>();
    geometry->vertices.assign(vertices.begin(), vertices.end());
    geometry->indices.assign(indices.begin(), indices.end());
    tile.geometry = std::move(geometry);
    tile.triangles = indices.size() / 3;
    tile.bounds = b;
    tile.terrain = terrain;
    w.tiles.emplace(key, std::move(tile));
    w.replan_now = true;
    return true;
}

bool PhysicsWorld::remove_tile(std::uint64_t key) {
    Impl& w = *impl_;
    auto it = w.tiles.find(key);
    if (it == w.tiles.end()) return false;
    w.in_flight.erase(key);
    for (StaticCollider* c : it->second.colliders) {
        w.forget_pairs(c);
        w.world->removeCollisionObject(c);
        delete c;
    }
    for (std::uint32_t e : it->second.grid_entries) w.grid.remove(e);
    w.tiles.erase(it);
    return true;
}

void PhysicsWorld::Impl::add_tile_colliders(StaticTile& tile, const std::shared_ptr<CookedMesh>& mesh, Vec3 offset) {
    const int membership = tile.terrain ? 8 : 1;
    if (mesh) {
        auto* c = new StaticCollider();
        c->mesh = mesh;
        c->shape = std::shared_ptr<btCollisionShape>(mesh, mesh->shape.get());
        c->setCollisionShape(c->shape.get());
        c->setWorldTransform(btTransform(btQuaternion::getIdentity(), to_bt(offset)));
        c->setFriction(std::sqrt(0.6f));
        c->setRestitution(0.0f);
        c->info = ColliderInfo{kTileSlot, kTagStatic, 0, 1, 0xffffffffu, false};
        c->setUserPointer(&c->info);
        int flags = c->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT;
        if (mesh->edges) flags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
        c->setCollisionFlags(flags);
        world->addCollisionObject(c, membership, 6);
        tile.grid_entries.push_back(grid.insert(c->shape, Quat{}, offset));
        tile.colliders.push_back(c);
    }
    for (const TileBox& box : tile.boxes) {
        auto* c = new StaticCollider();
        c->shape = std::make_shared<btBoxShape>(to_bt(box.half_extents));
        c->setCollisionShape(c->shape.get());
        const Quat rot = normalised(box.rotation);
        c->setWorldTransform(to_bt(rot, box.centre));
        c->setFriction(std::sqrt(0.6f));
        c->setRestitution(0.0f);
        c->info = ColliderInfo{kTileSlot, kTagStatic, 0, 1, 0xffffffffu, false};
        c->setUserPointer(&c->info);
        c->setCollisionFlags(c->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        world->addCollisionObject(c, 1, 6);
        tile.grid_entries.push_back(grid.insert(c->shape, rot, box.centre));
        tile.colliders.push_back(c);
    }
    tile.boxes.clear();
}

void PhysicsWorld::Impl::cook_on_frame(std::uint64_t key, StaticTile& tile) {
    tile.cooked = true;
    tile.in_flight = false;
    std::shared_ptr<const TileGeometry> geometry = std::move(tile.geometry);
    std::shared_ptr<CookedMesh> mesh;
    if (geometry) {
        auto scope = core::ProfScope::enter("p.cook");
        mesh = build_trimesh(geometry->vertices, geometry->indices, config.trimesh_flags);
        if (!mesh) core::log_line("physics: tile " + std::to_string(key) + " has no buildable triangles");
    }
    add_tile_colliders(tile, mesh, Vec3{});
}

// The worker is gone: its tiles keep their geometry and go back to waiting for a cook.
void PhysicsWorld::Impl::worker_lost() {
    worker = CookWorker{};
    for (auto& [key, job] : in_flight) {
        auto it = tiles.find(key);
        if (it != tiles.end()) it->second.in_flight = false;
    }
    in_flight.clear();
    replan_now = true;
}

void PhysicsWorld::Impl::cook_tile(std::uint64_t key) {
    core::CategoryScope category(core::MemCategory::PhysicsBackend);
    auto it = tiles.find(key);
    if (it == tiles.end() || it->second.cooked) return;
    if (it->second.in_flight) {
        for (auto r = result_queue.begin(); r != result_queue.end(); ++r) {
            if (r->key == key) {
                CookResult result = std::move(*r);
                result_queue.erase(r);
                install(std::move(result));
                break;
            }
        }
        auto scope = core::ProfScope::enter("p.cook_wait");
        while (in_flight.contains(key)) {
            std::optional<CookResult> got;
            if (worker.results) got = worker.results->recv();
            if (!got) {
                worker_lost();
                break;
            }
            if (got->key == key) {
                install(std::move(*got));
            } else {
                result_queue.push_back(std::move(*got));
            }
        }
        it = tiles.find(key);
        // A worker that died leaves the tile to be cooked here, so the ground is solid now.
        if (it == tiles.end() || it->second.cooked) return;
    }
    cook_on_frame(key, it->second);
}

void PhysicsWorld::cook_tile(std::uint64_t key) { impl_->cook_tile(key); }

void PhysicsWorld::Impl::install(CookResult result) {
    core::CategoryScope category(core::MemCategory::PhysicsBackend);
    auto f = in_flight.find(result.key);
    if (f == in_flight.end() || f->second.job != result.job) return;
    const std::array<double, 3> then = f->second.origin;
    in_flight.erase(f);
    auto it = tiles.find(result.key);
    if (it == tiles.end()) return;
    StaticTile& tile = it->second;
    tile.in_flight = false;
    if (!result.mesh && tile.geometry) {
        core::log_line("physics: tile " + std::to_string(result.key) + " has no buildable triangles");
    }
    tile.cooked = true;
    tile.geometry.reset();
    const Vec3 offset{float(then[0] - origin[0]), float(then[1] - origin[1]), float(then[2] - origin[2])};
    add_tile_colliders(tile, result.mesh, offset);
}

bool PhysicsWorld::Impl::start_worker() {
    auto [job_tx, job_rx] = core::channel<CookJob>();
    auto [result_tx, result_rx] = core::channel<CookResult>();
    auto body = [jobs = std::make_shared<core::Receiver<CookJob>>(std::move(job_rx)),
                 results = std::make_shared<core::Sender<CookResult>>(std::move(result_tx))]() {
        while (auto job = jobs->recv()) {
            CookResult r{job->key, job->job, nullptr};
            try {
                r.mesh = build_trimesh(job->geometry->vertices, job->geometry->indices, job->flags);
            } catch (...) {
                r.mesh = nullptr;
            }
            job->geometry.reset();
            if (!results->send(std::move(r))) return;
        }
    };
    auto thread = core::spawn_named("dv-physics-cook", std::move(body));
    if (!thread) return false;
    thread->detach();
    worker.jobs.emplace(std::move(job_tx));
    worker.results.emplace(std::move(result_rx));
    return true;
}

void PhysicsWorld::Impl::ensure_around(std::span<const Vec3> points, float radius) {
    std::vector<std::uint64_t> keys;
    const float r2 = radius * radius;
    for (const auto& [key, tile] : tiles) {
        if (tile.cooked) continue;
        for (const Vec3& p : points) {
            if (tile_distance2(tile.bounds, p.x, p.z) < r2) {
                keys.push_back(key);
                break;
            }
        }
    }
    for (std::uint64_t k : keys) cook_tile(k);
}

void PhysicsWorld::ensure_tiles_around(Vec3 point, float radius) {
    const Vec3 p[1] = {point};
    impl_->ensure_around(p, std::isfinite(radius) ? std::max(radius, 1.0f) : 1.0f);
}

void PhysicsWorld::ensure_tiles_around(std::span<const Vec3> points, float radius) { impl_->ensure_around(points, radius); }
void PhysicsWorld::ensure_tiles_default(std::span<const Vec3> points) {
    impl_->ensure_around(points, impl_->config.near_radius);
}

void PhysicsWorld::Impl::replan() {
    cook_queue.clear();
    for (const auto& [key, tile] : tiles) {
        if (tile.cooked) continue;
        float best = INFINITY;
        for (const FocusPoint& f : focus) {
            const Vec3 p = f.position;
            const float dx = std::max({tile.bounds.min.x - p.x, 0.0f, p.x - tile.bounds.max.x});
            const float dz = std::max({tile.bounds.min.z - p.z, 0.0f, p.z - tile.bounds.max.z});
            if (std::max(dx, dz) > config.prefetch_distance) continue;
            const float speed = std::sqrt(f.velocity.x * f.velocity.x + f.velocity.z * f.velocity.z);
            const float t = std::min(speed / config.lookahead_speed, config.lookahead_cap);
            const float qx = p.x + t * f.velocity.x, qz = p.z + t * f.velocity.z;
            const float score = std::min(tile_distance2(tile.bounds, p.x, p.z),
                                         tile_distance2(tile.bounds, qx, qz) + kLookaheadFloor2);
            best = std::min(best, score);
        }
        if (std::isfinite(best)) cook_queue.push_back({best, key});
    }
    // Best entry last: smallest priority, then smallest key.
    std::sort(cook_queue.begin(), cook_queue.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
}

void PhysicsWorld::Impl::stream(float dt) {
    if (focus.empty() || tiles.empty()) return;
    std::vector<Vec3> points;
    points.reserve(focus.size());
    for (const FocusPoint& f : focus) points.push_back(f.position);
    ensure_around(points, config.near_radius);

    replan_countdown -= dt;
    if (replan_countdown <= 0.0f || replan_now) {
        replan_countdown = config.replan_interval;
        replan_now = false;
        replan();
    }

    if (core::background_threads_enabled() && core::frame_active()) {
        if (!worker.results && !in_flight.empty()) worker_lost();
        if (worker.results) {
            while (true) {
                auto r = worker.results->try_recv();
                if (!r) {
                    if (r.error() == core::RecvError::Disconnected) worker_lost();
                    break;
                }
                result_queue.push_back(std::move(*r));
            }
        }
        if (!result_queue.empty()) {
            CookResult r = std::move(result_queue.front());
            result_queue.pop_front();
            install(std::move(r));
        }
        while (in_flight.size() < kMaxInFlight && !cook_queue.empty()) {
            const std::uint64_t key = cook_queue.back().second;
            cook_queue.pop_back();
            auto it = tiles.find(key);
            if (it == tiles.end() || it->second.cooked || it->second.in_flight) continue;
            StaticTile& tile = it->second;
            if (!tile.geometry) {
                cook_tile(key);
                continue;
            }
            if (!worker.jobs && !start_worker()) {
                cook_tile(key);
                continue;
            }
            CookJob job{tile.geometry, key, ++job_counter, config.trimesh_flags};
            const std::uint64_t number = job.job;
            if (worker.jobs->send(std::move(job))) {
                tile.in_flight = true;
                in_flight[key] = InFlight{number, origin};
            } else {
                // The tile keeps its geometry: cook it here rather than leave a hole in the ground.
                worker_lost();
                cook_tile(key);
            }
        }
    } else {
        std::uint64_t cooked = 0, triangles = 0;
        while (!cook_queue.empty()) {
            const bool under_min = cooked < config.min_tiles_per_step;
            const bool under_budget =
                cooked < kFrameTileCap && config.tile_triangle_budget != 0 && triangles < config.tile_triangle_budget;
            if (!under_min && !under_budget) break;
            const std::uint64_t key = cook_queue.back().second;
            cook_queue.pop_back();
            auto it = tiles.find(key);
            if (it == tiles.end() || it->second.cooked) continue;
            const std::uint64_t tris = it->second.triangles;
            cook_tile(key);
            ++cooked;
            triangles += tris;
        }
    }
}

std::uint64_t PhysicsWorld::cook_nearest_within_budget(Vec3 point, std::uint64_t triangle_budget) {
    Impl& w = *impl_;
    std::vector<std::pair<float, std::uint64_t>> near;
    const float r2 = w.config.near_radius * w.config.near_radius;
    for (const auto& [key, tile] : w.tiles) {
        if (tile.cooked) continue;
        const float d2 = tile_distance2(tile.bounds, point.x, point.z);
        if (d2 < r2) near.push_back({d2, key});
    }
    std::sort(near.begin(), near.end());
    std::uint64_t done = 0, triangles = 0;
    for (std::size_t i = 0; i < near.size(); ++i) {
        if (i > 0 && triangles >= triangle_budget) break;
        auto it = w.tiles.find(near[i].second);
        if (it == w.tiles.end()) continue;
        triangles += it->second.triangles;
        cook_tile(near[i].second);
        ++done;
    }
    return near.size() - done;
}

std::uint64_t PhysicsWorld::static_memory_estimate() const {
    std::uint64_t total = 0;
    for (const auto& [key, tile] : impl_->tiles) {
        for (const StaticCollider* c : tile.colliders) {
            if (!c->mesh) continue;
            const CookedMesh& m = *c->mesh;
            total += 12 * (m.vertices.size() / 3) + 12 * m.triangle_count();
            if (const btOptimizedBvh* bvh = m.shape->getOptimizedBvh()) {
                auto* q = const_cast<btOptimizedBvh*>(bvh);
                total += 64 * std::uint64_t(q->getQuantizedNodeArray().size() + q->getLeafNodeArray().size());
                total += 8 * std::uint64_t(q->getSubtreeInfoArray().size()) * 2;
            }
            if (m.edges) total += std::uint64_t(m.edges->size()) * sizeof(btTriangleInfo);
        }
    }
    return total;
}

TileStats PhysicsWorld::tile_stats() const {
    TileStats s;
    for (const auto& [key, tile] : impl_->tiles) {
        if (tile.cooked) {
            ++s.cooked_tiles;
            s.cooked_triangles += tile.triangles;
        } else {
            ++s.uncooked_tiles;
            if (tile.geometry) s.raw_bytes += (tile.geometry->vertices.size() + tile.geometry->indices.size()) * 4;
        }
    }
    return s;
}

bool PhysicsWorld::tile_cooked(std::uint64_t key) const {
    auto it = impl_->tiles.find(key);
    return it != impl_->tiles.end() && it->second.cooked;
}

bool PhysicsWorld::tile_has_collider(std::uint64_t key) const {
    auto it = impl_->tiles.find(key);
    return it != impl_->tiles.end() && !it->second.colliders.empty();
}

void PhysicsWorld::sever_cook_worker() { impl_->worker = CookWorker{}; }

std::vector<std::uint64_t> PhysicsWorld::cook_queue_keys() const {
    std::vector<std::uint64_t> out;
    for (const auto& e : impl_->cook_queue) out.push_back(e.second);
    return out;
}

}  // namespace dv::physics
