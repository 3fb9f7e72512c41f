#include "dv-world/shore.hpp"

#include "dv-core/num.hpp"
#include "dv-core/prof.hpp"
#include "dv-world/grid_hash.hpp"
#include "dv-world/world.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dv::world {

std::size_t ShoreCache::KeyHash::operator()(const std::pair<std::int32_t, std::int32_t>& k) const {
    return cell_hash(static_cast<std::uint64_t>(cell_key(k.first, k.second)));
}

std::pair<std::int32_t, std::int32_t> shore_tile_of(double x, double z) {
    auto tile = [](double v) {
        double t = std::trunc(v * 0.0078125);
        if (v * 0.0078125 - t < 0.0) t -= 1.0;
        return saturating_cast<std::int32_t>(t);
    };
    return {tile(x), tile(z)};
}

std::array<double, 2> find_shoreline(const World& world, double ax, double az, double bx, double bz, bool start) {
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 12; ++i) {
        const double mid = (lo + hi) / 2.0;
        if (world.is_water(ax + (bx - ax) * mid, az + (bz - az) * mid) != start)
            hi = mid;
        else
            lo = mid;
    }
    const double t = (lo + hi) / 2.0;
    return {ax + (bx - ax) * t, az + (bz - az) * t};
}

void shore_add_segment(std::array<std::vector<ShoreSegment>, 256>& buckets, double x0, double z0,
                       std::optional<std::array<double, 2>> a, std::optional<std::array<double, 2>> b, double qx,
                       double qz, bool q_water) {
    if (!a || !b) return;
    const double dx = (*b)[0] - (*a)[0], dz = (*b)[1] - (*a)[1];
    const double len = std::hypot(dx, dz);
    if (len < 1e-6) return;
    const double mx = ((*a)[0] + (*b)[0]) / 2.0, mz = ((*a)[1] + (*b)[1]) / 2.0;
    const double cross = dx * (qz - mz) - dz * (qx - mx);
    double nx = cross >= 0.0 ? -dz / len : dz / len;
    double nz = cross >= 0.0 ? dx / len : -dx / len;
    if (!q_water) {
        nx = -nx;
        nz = -nz;
    }
    auto bucket = [](double v, double origin) {
        return std::clamp(saturating_cast<std::int32_t>(std::floor((v - origin) / 8.0)), 0, 15);
    };
    const int c0 = bucket(std::min((*a)[0], (*b)[0]), x0), c1 = bucket(std::max((*a)[0], (*b)[0]), x0);
    const int r0 = bucket(std::min((*a)[1], (*b)[1]), z0), r1 = bucket(std::max((*a)[1], (*b)[1]), z0);
    const ShoreSegment s{float((*a)[0]), float((*a)[1]), float((*b)[0]), float((*b)[1]), float(nx), float(nz)};
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) buckets[static_cast<std::size_t>(r * 16 + c)].push_back(s);
}

bool build_shore_tile(ShoreTileBuilder& b, const World& world, std::int32_t tx, std::int32_t tz, std::uint64_t rows) {
    const double x0 = tx * kShoreTile, z0 = tz * kShoreTile;
    auto end_row = [&](std::uint64_t from, std::uint64_t cap) {
        const std::uint64_t sum = from > std::numeric_limits<std::uint64_t>::max() - rows ? std::numeric_limits<std::uint64_t>::max() : from + rows;
        return std::min(sum, cap);
    };
    if (b.sample_row < 129) {
        const std::uint64_t end = end_row(b.sample_row, 129);
        for (std::uint64_t r = b.sample_row; r < end; ++r)
            for (std::uint64_t c = 0; c < 129; ++c)
                b.cells[r * 129 + c] = world.is_water(x0 + static_cast<double>(c), z0 + static_cast<double>(r));
        b.sample_row = end;
        return false;
    }
    const std::uint64_t end = end_row(b.march_row, 128);
    auto flag = [&](std::uint64_t r, std::uint64_t c) { return b.cells[r * 129 + c] != 0; };
    for (std::uint64_t r = b.march_row; r < end; ++r) {
        for (std::uint64_t c = 0; c < 128; ++c) {
            const bool F = flag(r, c), G = flag(r, c + 1), I = flag(r + 1, c + 1), H = flag(r + 1, c);
            const int kase = F + 2 * G + 4 * I + 8 * H;
            if (kase == 0 || kase == 15) continue;
            const double X = x0 + static_cast<double>(c), Z = z0 + static_cast<double>(r);
            std::array<std::optional<std::array<double, 2>>, 4> e;
            if (F != G) e[0] = find_shoreline(world, X, Z, X + 1, Z, F);
            if (G != I) e[1] = find_shoreline(world, X + 1, Z, X + 1, Z + 1, G);
            if (I != H) e[2] = find_shoreline(world, X + 1, Z + 1, X, Z + 1, I);
            if (H != F) e[3] = find_shoreline(world, X, Z + 1, X, Z, H);
            if (kase == 5 || kase == 10) {
                const bool C = world.is_water(X + 0.5, Z + 0.5);
                if (C == F) {
                    shore_add_segment(b.buckets, x0, z0, e[0], e[1], X + 1, Z, G);
                    shore_add_segment(b.buckets, x0, z0, e[2], e[3], X, Z + 1, H);
                } else {
                    shore_add_segment(b.buckets, x0, z0, e[3], e[0], X, Z, F);
                    shore_add_segment(b.buckets, x0, z0, e[1], e[2], X + 1, Z + 1, I);
                }
                continue;
            }
            std::optional<std::array<double, 2>> first, second;
            for (const auto& p : e) {
                if (!p) continue;
                if (!first)
                    first = p;
                else if (!second)
                    second = p;
            }
            const std::array<std::tuple<bool, double, double>, 4> corners{
                {{F, X, Z}, {G, X + 1, Z}, {I, X + 1, Z + 1}, {H, X, Z + 1}}};
            for (const auto& [w, qx, qz] : corners)
                if (w) {
                    shore_add_segment(b.buckets, x0, z0, first, second, qx, qz, true);
                    break;
                }
        }
    }
    b.march_row = end;
    return end == 128;
}

void ShoreTile::nearest(double x, double z, double& best, Candidate& out) const {
    const double d = best;
    auto idx = [](double v) { return std::floor(v / 8.0); };
    double r0 = idx(z - d - z0), r1 = idx(z + d - z0), c0 = idx(x - d - x0), c1 = idx(x + d - x0);
    if (!(r0 <= 15.0) || !(r1 >= 0.0) || !(c0 <= 15.0) || !(c1 >= 0.0)) return;
    const int ir0 = static_cast<int>(std::max(r0, 0.0)), ir1 = static_cast<int>(std::min(r1, 15.0));
    const int ic0 = static_cast<int>(std::max(c0, 0.0)), ic1 = static_cast<int>(std::min(c1, 15.0));
    for (int r = ir0; r <= ir1; ++r)
        for (int c = ic0; c <= ic1; ++c)
            for (const ShoreSegment& s : buckets[static_cast<std::size_t>(r * 16 + c)]) {
                const double ax = s.ax, az = s.az, ex = double(s.bx) - ax, ez = double(s.bz) - az;
                const double l2 = ex * ex + ez * ez;
                const double t = l2 < 1e-12 ? 0.0 : std::clamp(((x - ax) * ex + (z - az) * ez) / l2, 0.0, 1.0);
                const double qx = ax + t * ex, qz = az + t * ez;
                const double dist = std::hypot(x - qx, z - qz);
                if (dist < best) {
                    best = dist;
                    out = {true, dist, qx, qz, s.nx, s.nz};
                }
            }
}

double shore_cell_distance(double x, double z, std::int32_t tx, std::int32_t tz) {
    const double X0 = tx * kShoreTile, Z0 = tz * kShoreTile;
    const double gx = x < X0 ? X0 - x : (x > X0 + kShoreTile ? x - (X0 + kShoreTile) : 0.0);
    const double gz = z < Z0 ? Z0 - z : (z > Z0 + kShoreTile ? z - (Z0 + kShoreTile) : 0.0);
    return std::hypot(gx, gz);
}

namespace {
std::shared_ptr<const ShoreTile> finish(ShoreTileBuilder& b, std::int32_t tx, std::int32_t tz) {
    auto tile = std::make_shared<ShoreTile>();
    tile->buckets = std::move(b.buckets);
    tile->x0 = tx * kShoreTile;
    tile->z0 = tz * kShoreTile;
    return tile;
}
}  // namespace

std::shared_ptr<const ShoreTile> shore_tile(const World& world, std::int32_t tx, std::int32_t tz) {
    ShoreCache& cache = *world.shore_tiles;
    ShoreTileBuilder builder;
    {
        std::lock_guard lock(cache.lock);
        if (auto it = cache.ready.find({tx, tz}); it != cache.ready.end()) return it->second;
        if (auto it = cache.pending.find({tx, tz}); it != cache.pending.end()) {
            builder = std::move(it->second);
            cache.pending.erase(it);
        }
    }
    while (!build_shore_tile(builder, world, tx, tz, std::numeric_limits<std::uint64_t>::max())) {
    }
    auto tile = finish(builder, tx, tz);
    std::lock_guard lock(cache.lock);
    cache.ready[{tx, tz}] = tile;
    return tile;
}

ShoreHit nearest_shore(const World& world, double x, double z, double radius) {
    const double r = std::isfinite(radius) ? std::clamp(radius, 0.0, 480.0) : 480.0;
    const bool w = world.is_water(x, z);
    double best = r;
    ShoreTile::Candidate cand;
    const auto [tx, tz] = shore_tile_of(x, z);
    auto visit = [&](std::int64_t i, std::int64_t j) {
        const std::int64_t ax = tx + i, az = tz + j;
        if (ax < INT32_MIN || ax > INT32_MAX || az < INT32_MIN || az > INT32_MAX) return;
        if (shore_cell_distance(x, z, static_cast<std::int32_t>(ax), static_cast<std::int32_t>(az)) > best) return;
        shore_tile(world, static_cast<std::int32_t>(ax), static_cast<std::int32_t>(az))->nearest(x, z, best, cand);
    };
    if (r <= kShoreTile) {
        static constexpr int kOrder[9][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (const auto& o : kOrder) visit(o[0], o[1]);
    } else {
        const auto n = static_cast<std::int64_t>(std::ceil(r / kShoreTile)) + 1;
        for (std::int64_t k = 0; k <= n; ++k) {
            if (k >= 1 && static_cast<double>(k - 1) * kShoreTile > best) break;
            for (std::int64_t i = -k; i <= k; ++i)
                for (std::int64_t j = -k; j <= k; ++j)
                    if (std::max(std::abs(i), std::abs(j)) == k) visit(i, j);
        }
    }
    if (!cand.found) return {w ? r : -r, 0.0, 0.0};
    const double s = w ? 1.0 : -1.0;
    double dx = cand.nx, dz = cand.nz;
    const double pq = std::hypot(x - cand.qx, z - cand.qz);
    if (pq >= 1e-4) {
        dx = s * (x - cand.qx) / pq;
        dz = s * (z - cand.qz) / pq;
    }
    const double len = std::hypot(dx, dz);
    if (len <= 1e-9) return {s * cand.d, 0.0, 0.0};
    return {s * cand.d, dx / len, dz / len};
}

void prepare_shore_tiles(const World& world, double x0, double z0, double x1, double z1, double budget_ms) {
    ShoreCache& cache = *world.shore_tiles;
    const auto [ax, az] = shore_tile_of(x0, z0);
    const auto [bx, bz] = shore_tile_of(x1, z1);
    for (std::int64_t tz = az; tz <= bz; ++tz)
        for (std::int64_t tx = ax; tx <= bx; ++tx) {
            const std::pair<std::int32_t, std::int32_t> key{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(tz)};
            ShoreTileBuilder builder;
            {
                std::lock_guard lock(cache.lock);
                if (cache.ready.contains(key)) continue;
                if (auto it = cache.pending.find(key); it != cache.pending.end()) {
                    builder = std::move(it->second);
                    cache.pending.erase(it);
                }
            }
            const double start = core::prof_now();
            bool done = build_shore_tile(builder, world, key.first, key.second, 1);
            while (!done && budget_ms > core::prof_now() - start)
                done = build_shore_tile(builder, world, key.first, key.second, 1);
            std::lock_guard lock(cache.lock);
            if (done)
                cache.ready[key] = finish(builder, key.first, key.second);
            else
                cache.pending[key] = std::move(builder);
            return;
        }
}

bool shore_tile_ready(const World& world, double x, double z) {
    std::lock_guard lock(world.shore_tiles->lock);
    return world.shore_tiles->ready.contains(shore_tile_of(x, z));
}

}  // namespace dv::world
