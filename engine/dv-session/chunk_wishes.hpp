#pragma once
// The chunk wish list of the chunk plan: the chunks the session must have, merged with the
// renderer's candidates around the focus, scored by how soon the moving focus reaches each, ordered
// and cut; and the pruning of optional wishes that lie too far away.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dv::session {

// What the wish list asks of the renderer's chunk streaming. The renderer answers; the session
// only combines the answers.
class ChunkWishSource {
public:
    struct Motion {
        double dir_x = 0.0;
        double dir_z = 0.0;
        double speed = 0.0;  // metres per second
    };
    struct Candidate {
        std::string name;
        double distance = 0.0;
        bool has_box = false;
    };

    virtual ~ChunkWishSource() = default;

    virtual Motion focus_motion() const = 0;
    virtual bool slow_motion() const = 0;
    virtual double ring_radius() const = 0;
    // 200 m unless the active settings switch another value on.
    virtual double required_radius() const = 0;
    virtual bool resident_or_loading(std::string_view name) const = 0;
    // None when the renderer knows no distance for the chunk.
    virtual std::optional<double> chunk_distance(std::string_view name, double x, double z) const = 0;
    virtual bool backoff_active(std::string_view name) const = 0;
    virtual std::vector<Candidate> nearby_chunks(double x, double z, std::uint32_t max, double range) const = 0;
    // Reach time of a candidate's box from the look-ahead point; none when the renderer has no box.
    virtual std::optional<double> candidate_reach(std::string_view name, double ring_radius, double ahead_x,
                                                  double ahead_z, bool slow) const = 0;
    virtual double required_reach(std::string_view name, double focus_x, double focus_z, double radius,
                                  bool slow) const = 0;
};

// Which required names the plan may still ask for.
struct ChunkFilter {
    const std::set<std::string, std::less<>>* requested = nullptr;  // asked for already
    double radius = 0.0;
    double focus_x = 0.0;
    double focus_z = 0.0;
};

bool chunk_request_filter(const ChunkWishSource& source, const ChunkFilter& filter, std::string_view name);

struct ChunkWish {
    std::string name;
    double distance = 0.0;
    bool near = false;      // among the renderer's candidates
    bool required = false;  // on the session's required list
    bool has_box = false;
    double reach = 0.0;  // seconds until the focus reaches the chunk
};

struct WishedChunk {
    std::string name;
    bool near = false;
    bool required = false;

    friend bool operator==(const WishedChunk&, const WishedChunk&) = default;
};

// Stable order: known boxes first, then reach time (a required wish that is not near counts 4 s
// sooner unless the focus is slow), then distance; figures compare by their total order.
void sort_chunk_wishes(std::vector<ChunkWish>& wishes, bool slow);

std::vector<ChunkWish> chunk_wishes(const ChunkWishSource& source, const std::vector<std::string>& required,
                                    const ChunkFilter& filter, double focus_x, double focus_z,
                                    std::uint32_t max_wishes, double range);

std::vector<WishedChunk> chunk_wish_list(const ChunkWishSource& source, const std::vector<std::string>& required,
                                         const ChunkFilter& filter, double focus_x, double focus_z,
                                         std::uint32_t max_wishes, double range);

// Drops the optional wishes whose resident or loading chunk lies beyond `limit` from the focus.
std::vector<WishedChunk> prune_far_wishes(std::vector<WishedChunk> wishes, const ChunkWishSource& source,
                                          double focus_x, double focus_z, double limit);

// What the chunk plan does with the list while the national streamer works.
enum class WishMode : std::uint8_t { Prune = 0, None = 1, All = 2 };

// `slot_empty`: the streamer's first task slot holds nothing; `pending_kind`: the kind of the load
// the task in flight waits for, if any.
WishMode national_wish_mode(bool slot_empty, bool stalled, std::optional<std::uint8_t> pending_kind);

}  // namespace dv::session
