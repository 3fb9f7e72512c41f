#include "dv-session/chunk_wishes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace dv::session {

namespace {

constexpr double kLookAhead = 60.0;      // metres the focus is assumed to travel ahead
constexpr double kSlowSpeed = 8.0;       // m/s below which the focus counts as slow
constexpr double kRequiredHeadStart = 4.0;  // seconds a required chunk not yet near is brought forward
constexpr std::uint8_t kIndexPageLoad = 8;

// Orders every double, NaN included, the way a total order of the bit patterns does.
std::int64_t total_key(double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    return bits;
}

double effective_reach(const ChunkWish& w, bool slow) {
    return w.required && !w.near && !slow ? w.reach - kRequiredHeadStart : w.reach;
}

}  // namespace

bool chunk_request_filter(const ChunkWishSource& source, const ChunkFilter& filter, std::string_view name) {
    if (filter.requested != nullptr && filter.requested->contains(name)) return false;
    if (source.backoff_active(name)) return false;
    const auto distance = source.chunk_distance(name, filter.focus_x, filter.focus_z);
    return !distance || *distance <= filter.radius;
}

void sort_chunk_wishes(std::vector<ChunkWish>& wishes, bool slow) {
    std::stable_sort(wishes.begin(), wishes.end(), [slow](const ChunkWish& a, const ChunkWish& b) {
        if (a.has_box != b.has_box) return a.has_box;
        const auto ra = total_key(effective_reach(a, slow));
        const auto rb = total_key(effective_reach(b, slow));
        if (ra != rb) return ra < rb;
        return total_key(a.distance) < total_key(b.distance);
    });
}

std::vector<ChunkWish> chunk_wishes(const ChunkWishSource& source, const std::vector<std::string>& required,
                                    const ChunkFilter& filter, double focus_x, double focus_z,
                                    std::uint32_t max_wishes, double range) {
    const auto motion = source.focus_motion();
    const bool slow = source.slow_motion() || std::abs(motion.speed) < kSlowSpeed;
    const double ahead_x = focus_x + motion.dir_x * kLookAhead;
    const double ahead_z = focus_z + motion.dir_z * kLookAhead;
    const double required_radius = source.required_radius();

    std::vector<ChunkWish> wishes;
    for (const auto& name : required) {
        if (!chunk_request_filter(source, filter, name)) continue;
        ChunkWish w;
        w.name = name;
        w.distance = source.resident_or_loading(name) ? source.chunk_distance(name, focus_x, focus_z).value_or(0.0) : 0.0;
        w.required = true;
        w.has_box = true;
        w.reach = source.required_reach(name, focus_x, focus_z, required_radius, slow);
        wishes.push_back(std::move(w));
    }

    for (auto& c : source.nearby_chunks(focus_x, focus_z, max_wishes, range)) {
        const double reach = c.has_box ? source.candidate_reach(c.name, source.ring_radius(), ahead_x, ahead_z, slow)
                                             .value_or(0.0)
                                       : std::numeric_limits<double>::infinity();
        const auto same = std::find_if(wishes.begin(), wishes.end(), [&](const ChunkWish& w) { return w.name == c.name; });
        if (same != wishes.end()) {
            same->near = true;
            // fmin keeps the stored figure against a NaN
            same->distance = std::fmin(same->distance, c.distance);
            same->reach = std::fmin(same->reach, reach);
            continue;
        }
        ChunkWish w;
        w.name = std::move(c.name);
        w.distance = c.distance;
        w.near = true;
        w.has_box = c.has_box;
        w.reach = reach;
        wishes.push_back(std::move(w));
    }

    sort_chunk_wishes(wishes, slow);
    if (wishes.size() > max_wishes) wishes.resize(max_wishes);
    return wishes;
}

std::vector<WishedChunk> chunk_wish_list(const ChunkWishSource& source, const std::vector<std::string>& required,
                                         const ChunkFilter& filter, double focus_x, double focus_z,
                                         std::uint32_t max_wishes, double range) {
    std::vector<WishedChunk> out;
    for (auto& w : chunk_wishes(source, required, filter, focus_x, focus_z, max_wishes, range))
        out.push_back({std::move(w.name), w.near, w.required});
    return out;
}

std::vector<WishedChunk> prune_far_wishes(std::vector<WishedChunk> wishes, const ChunkWishSource& source,
                                          double focus_x, double focus_z, double limit) {
    std::erase_if(wishes, [&](const WishedChunk& w) {
        if (!w.near || w.required || !source.resident_or_loading(w.name)) return false;
        const auto distance = source.chunk_distance(w.name, focus_x, focus_z);
        return distance && !(*distance <= limit);
    });
    return wishes;
}

WishMode national_wish_mode(bool slot_empty, bool stalled, std::optional<std::uint8_t> pending_kind) {
    if (slot_empty) return stalled ? WishMode::Prune : WishMode::All;
    return pending_kind == kIndexPageLoad ? WishMode::None : WishMode::Prune;
}

}  // namespace dv::session
