#pragma once
// What map chunks to fetch next: the game's required chunks and the renderer's candidates around
// the focus, trimmed to the memory budget in phone mode, marked as requested and handed to the host
// as one JSON array with a job description per chunk.
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::session {

struct ChunkFocus {
    double x = 0.0;
    double z = 0.0;
};

// One entry of the wish list, best first.
struct ChunkPlanWish {
    std::string name;
    bool near = false;      // among the renderer's own candidates around the focus
    bool required = false;  // on the game's required list

    friend bool operator==(const ChunkPlanWish&, const ChunkPlanWish&) = default;
};

// Which required names the wish list may take: not requested yet and within the radius.
struct ChunkPlanFilter {
    double radius = 0.0;
    const std::set<std::string>* requested = nullptr;
    ChunkFocus focus;
};

// Exactly the calls the plan makes on the game, the renderer, the wish list and the session.
class ChunkPlanSources {
public:
    virtual ~ChunkPlanSources() = default;

    // The game. Moves the returned keys from wanted to pending, so the plan calls it once.
    virtual std::vector<std::string> plan_chunk_requests() = 0;
    virtual std::optional<ChunkFocus> focus_position() = 0;
    virtual std::uint32_t missing_ground_tiles() = 0;
    // 0 prune far wishes, 1 plan nothing, 2 keep all; none when the game has no national streamer.
    virtual std::optional<std::uint8_t> national_wish_mode() = 0;

    // The renderer.
    virtual double ring_radius() = 0;
    virtual void evict_beyond(ChunkFocus focus, double radius) = 0;
    virtual std::uint32_t stream_pending() = 0;
    virtual std::uint64_t staging_bytes() = 0;
    virtual std::uint64_t chunk_cost_bytes(std::string_view name) = 0;
    virtual void want_chunk(std::string_view name) = 0;
    // The file of the renderer's streaming record of the chunk.
    virtual std::optional<std::string> chunk_info_file(std::string_view name) = 0;
    // The file from the chunk index, else from the streaming record.
    virtual std::optional<std::string> chunk_index_file(std::string_view name) = 0;
    virtual bool chunk_has_aerial(std::string_view name) = 0;
    virtual std::optional<std::uint32_t> chunk_province(std::string_view name) = 0;
    virtual bool chunk_has_buildings(std::string_view name) = 0;

    // The wish list over the renderer's candidates.
    virtual std::vector<ChunkPlanWish> chunk_wish_list(std::span<const std::string> required,
                                                       const ChunkPlanFilter& filter, ChunkFocus focus,
                                                       std::uint32_t max_wishes, double range) = 0;
    virtual std::vector<ChunkPlanWish> prune_far_wishes(std::vector<ChunkPlanWish> wishes, ChunkFocus focus,
                                                        double limit) = 0;

    // The session: refreshes the memory budget's slots.
    virtual void update_memory_gauges() = 0;
};

// The session's fields the plan reads and writes.
struct ChunkPlanState {
    // Chunk names the game required, in the order first required; and those whose game part is in
    // flight. Both keep a name until its game part is installed or the chunk is forgotten.
    std::vector<std::string> assets_wanted_order;
    std::set<std::string> assets_wanted;
    bool ring_ready = false;
    bool phone = false;
    std::optional<std::string> roof_pack;
    std::optional<std::string> tree_pack;
    std::optional<std::string> facade_pack;
    // Camera point when the game has no focus: the view's eye plus the world origin.
    ChunkFocus eye;
    ChunkFocus origin;
};

// The element array of up to `n` chunk jobs; "[]" when it cannot be written.
std::string plan_chunks_json(ChunkPlanSources& src, ChunkPlanState& state, std::uint32_t n, bool evict_first,
                             double radius);
std::string plan_chunks(ChunkPlanSources& src, ChunkPlanState& state, std::uint32_t n);
// Evicts beyond the ring radius first and plans only within it.
std::string plan_chunks_evicting(ChunkPlanSources& src, ChunkPlanState& state, std::uint32_t n);

// Pack file paths of a chunk: base + name (without a leading "far/") + ".bin.gz".
std::string roof_pack_url(std::string_view base, std::string_view chunk);
std::string tree_pack_url(std::string_view base, std::string_view chunk);
// None for a "far/" chunk.
std::optional<std::string> facade_pack_url(std::string_view base, std::string_view chunk);

}  // namespace dv::session
