#pragma once
// Records of the baked world manifest "index.json": its chunk entries, the streaming budgets per
// device class and the shared assets.
#include "dv-data/typed_pack.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::data {

struct BakedChunkEntry {
    std::string key;
    std::optional<std::uint32_t> p;
    std::string file;
    std::uint64_t bytes = 0;
    std::optional<bool> has_aerial;
    std::array<double, 4> cell{};
    std::array<double, 4> bounds{};
    std::uint32_t meshes = 0;
    std::uint64_t triangles = 0;
    std::uint32_t terrain_tiles = 0, physics_tiles = 0, buildings = 0, trees = 0;
    OptText far_file;
    std::uint64_t far_bytes = 0;
    double far_distance = 0.0;
    std::uint64_t far_triangles = 0;
    OptText rich_file;
    std::uint64_t rich_bytes = 0;
    OptText game_file;
    std::uint64_t game_bytes = 0;
    std::uint64_t rich_triangles = 0, houses_triangles = 0, rich_houses_triangles = 0;
};

struct TierBudget {
    OptF64 load_radius, drop_radius, far_distance, first_ring, residency_mb, tree_near, tree_far, detail_far,
        terrain_far, game_view, game_drop, game_lead;
    std::optional<std::uint64_t> game_requests;
    OptF64 game_spawn;
    std::optional<std::int32_t> phys_tile_radius;
    OptF64 phys_prune, phys_reach;
};

struct StreamBudgets {
    std::optional<TierBudget> phone;
    std::optional<TierBudget> desktop;
};

struct SharedAssets {
    std::string base;
    std::vector<std::string> prefixes;
    std::vector<std::string> files;
};

struct BakedIndex {
    std::string magic;
    std::uint32_t version = 0;
    std::string region;
    double chunk_size = 0.0;
    std::string world;
    std::vector<BakedChunkEntry> chunks;
    std::optional<std::vector<BakedChunkEntry>> render_chunks;
    core::Json summary;
    core::Json stats;
    std::uint64_t total_chunk_bytes = 0;
    std::uint64_t world_bytes = 0;
    StreamBudgets stream;
    std::optional<SharedAssets> shared;
};

// ---- declarations ----

template <>
struct RecordDecl<BakedChunkEntry> {
    using B = BakedChunkEntry;
    static constexpr std::string_view name = "BakedChunkEntry";
    static constexpr auto fields = std::tuple{
        field("key", &B::key, Required),
        field("p", &B::p),
        field("file", &B::file, Required),
        field("bytes", &B::bytes, Required),
        field("has_aerial", &B::has_aerial),
        field("cell", &B::cell, Required),
        field("bounds", &B::bounds, Required),
        field("meshes", &B::meshes),
        field("triangles", &B::triangles),
        field("terrain_tiles", &B::terrain_tiles),
        field("physics_tiles", &B::physics_tiles),
        field("buildings", &B::buildings),
        field("trees", &B::trees),
        field("far_file", &B::far_file),
        field("far_bytes", &B::far_bytes),
        field("far_distance", &B::far_distance),
        field("far_triangles", &B::far_triangles),
        field("rich_file", &B::rich_file),
        field("rich_bytes", &B::rich_bytes),
        field("game_file", &B::game_file),
        field("game_bytes", &B::game_bytes),
        field("rich_triangles", &B::rich_triangles),
        field("houses_triangles", &B::houses_triangles),
        field("rich_houses_triangles", &B::rich_houses_triangles)};
};

// An optional count named "usize" in its errors.
struct OptUsizeKind {
    template <class In>
    static bool read(In in, std::optional<std::uint64_t>& out) {
        if (in.peek() == Peek::Null) {
            out.reset();
            return in.null();
        }
        return read_number_as(in, out.emplace(), Expect::of("usize"));
    }
};

template <>
struct RecordDecl<TierBudget> {
    using T = TierBudget;
    static constexpr std::string_view name = "TierBudget";
    static constexpr auto fields = std::tuple{
        field("load_radius", &T::load_radius),   field("drop_radius", &T::drop_radius),
        field("far_distance", &T::far_distance), field("first_ring", &T::first_ring),
        field("residency_mb", &T::residency_mb), field("tree_near", &T::tree_near),
        field("tree_far", &T::tree_far),         field("detail_far", &T::detail_far),
        field("terrain_far", &T::terrain_far),   field("game_view", &T::game_view),
        field("game_drop", &T::game_drop),       field("game_lead", &T::game_lead),
        field<OptUsizeKind>("game_requests", &T::game_requests), field("game_spawn", &T::game_spawn),
        field("phys_tile_radius", &T::phys_tile_radius), field("phys_prune", &T::phys_prune),
        field("phys_reach", &T::phys_reach)};
};

template <>
struct RecordDecl<StreamBudgets> {
    static constexpr std::string_view name = "StreamBudgets";
    static constexpr auto fields =
        std::tuple{field("phone", &StreamBudgets::phone), field("desktop", &StreamBudgets::desktop)};
};

template <>
struct RecordDecl<SharedAssets> {
    static constexpr std::string_view name = "SharedAssets";
    static constexpr auto fields = std::tuple{field("base", &SharedAssets::base),
                                              field("prefixes", &SharedAssets::prefixes),
                                              field("files", &SharedAssets::files)};
};

template <>
struct RecordDecl<BakedIndex> {
    using B = BakedIndex;
    static constexpr std::string_view name = "BakedIndex";
    static constexpr auto fields = std::tuple{
        field("magic", &B::magic, Required),
        field("version", &B::version, Required),
        field("region", &B::region, Required),
        field("chunk_size", &B::chunk_size, Required),
        field("world", &B::world, Required),
        field("chunks", &B::chunks, Required),
        field("render_chunks", &B::render_chunks),
        field("summary", &B::summary),
        field("stats", &B::stats),
        field("total_chunk_bytes", &B::total_chunk_bytes),
        field("world_bytes", &B::world_bytes),
        field("stream", &B::stream),
        field("shared", &B::shared)};
};

}  // namespace dv::data
