#include "dv-session/chunk_plan.hpp"

#include "dv-core/json_write.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-core/num.hpp"

#include <algorithm>
#include <limits>

namespace dv::session {

namespace {
constexpr std::string_view kFarPrefix = "far/";
constexpr std::string_view kPackSuffix = ".bin.gz";
// Before the ring is ready, candidates reach this far past it.
constexpr double kRingMargin = 60.0;
// Phone mode drops optional wishes farther than this while the national window loads.
constexpr double kPhonePruneLimit = 250.0;
constexpr double kUnlimited = std::numeric_limits<double>::infinity();

std::string pack_path(std::string_view base, std::string_view chunk) {
    std::string out(base);
    out += chunk;
    out += kPackSuffix;
    return out;
}

std::string_view without_far(std::string_view chunk) {
    return chunk.starts_with(kFarPrefix) ? chunk.substr(kFarPrefix.size()) : chunk;
}

core::Json optional_text(const std::optional<std::string>& text) {
    return text ? core::Json(*text) : core::Json(nullptr);
}

// Phone mode: keep what the renderer wants, take required-only chunks while nothing streams, and
// stay within the memory budget (the first wish always goes, so streaming never stalls).
void trim_for_phone(ChunkPlanSources& src, std::vector<ChunkPlanWish>& wishes, ChunkFocus focus) {
    const bool busy = src.stream_pending() > 0 || src.staging_bytes() > 0;
    std::vector<ChunkPlanWish> kept;
    kept.reserve(wishes.size());
    for (ChunkPlanWish& w : wishes) {
        if (w.near) {
            w.required = false;
            kept.push_back(std::move(w));
        } else if (w.required) {
            if (busy) break;
            kept.push_back(std::move(w));
        }
    }
    wishes = std::move(kept);

    if (const std::optional<std::uint8_t> mode = src.national_wish_mode()) {
        if (*mode == 0) {
            wishes = src.prune_far_wishes(std::move(wishes), focus, kPhonePruneLimit);
        } else if (*mode != 2) {
            wishes.clear();
        }
    }

    src.update_memory_gauges();
    std::uint64_t used = core::mem_budget_used();
    const std::uint64_t limit = core::mem_budget_limit();
    std::size_t keep = 0;
    for (; keep < wishes.size(); ++keep) {
        const std::uint64_t cost = src.chunk_cost_bytes(wishes[keep].name);
        if (keep > 0 && !core::mem_budget_check(limit, used, cost)) break;
        used = checked_add(used, cost).value_or(std::numeric_limits<std::uint64_t>::max());
    }
    wishes.resize(keep);
}

core::Json job_element(ChunkPlanSources& src, const ChunkPlanState& state, const ChunkPlanWish& w) {
    const std::string_view name = w.name;
    const std::optional<std::string> file = w.near ? src.chunk_info_file(name) : src.chunk_index_file(name);
    const std::optional<std::uint32_t> province = src.chunk_province(name);
    const bool buildings = w.near && (state.roof_pack || state.facade_pack) && src.chunk_has_buildings(name);

    core::Json el = core::Json::object();
    el["key"] = w.name;
    el["render"] = w.near;
    el["game"] = w.required;
    el["file"] = optional_text(file);
    el["aerial"] = src.chunk_has_aerial(name);
    el["prov"] = province ? core::Json(*province) : core::Json(nullptr);
    el["roof"] = optional_text(state.roof_pack && buildings ? std::optional(roof_pack_url(*state.roof_pack, name))
                                                            : std::nullopt);
    el["trees"] = optional_text(state.tree_pack ? std::optional(tree_pack_url(*state.tree_pack, name)) : std::nullopt);
    el["facade"] = optional_text(state.facade_pack && buildings ? facade_pack_url(*state.facade_pack, name)
                                                                : std::nullopt);
    return el;
}
}  // namespace

std::string roof_pack_url(std::string_view base, std::string_view chunk) { return pack_path(base, without_far(chunk)); }

std::string tree_pack_url(std::string_view base, std::string_view chunk) { return pack_path(base, without_far(chunk)); }

std::optional<std::string> facade_pack_url(std::string_view base, std::string_view chunk) {
    if (chunk.starts_with(kFarPrefix)) return std::nullopt;
    return pack_path(base, chunk);
}

std::string plan_chunks_json(ChunkPlanSources& src, ChunkPlanState& state, std::uint32_t n, bool evict_first,
                             double radius) {
    for (std::string& name : src.plan_chunk_requests()) {
        if (std::find(state.assets_wanted_order.begin(), state.assets_wanted_order.end(), name) ==
            state.assets_wanted_order.end())
            state.assets_wanted_order.push_back(std::move(name));
    }

    const ChunkFocus focus =
        src.focus_position().value_or(ChunkFocus{state.eye.x + state.origin.x, state.eye.z + state.origin.z});
    if (evict_first) src.evict_beyond(focus, radius);

    const double candidate_range = state.ring_ready ? kUnlimited : src.ring_radius() + kRingMargin;
    const double required_radius = src.missing_ground_tiles() > 0 ? kUnlimited : candidate_range;
    const ChunkPlanFilter filter{required_radius, &state.assets_wanted, focus};
    std::vector<ChunkPlanWish> wishes = src.chunk_wish_list(state.assets_wanted_order, filter, focus, n,
                                                            evict_first ? radius : candidate_range);

    if (state.phone) trim_for_phone(src, wishes, focus);

    core::Json out = core::Json::array();
    for (const ChunkPlanWish& w : wishes) {
        if (w.near) src.want_chunk(w.name);
        if (w.required) state.assets_wanted.insert(w.name);
        out.push_back(job_element(src, state, w));
    }
    try {
        return core::json_text(out);
    } catch (...) {
        return "[]";
    }
}

std::string plan_chunks(ChunkPlanSources& src, ChunkPlanState& state, std::uint32_t n) {
    return plan_chunks_json(src, state, n, false, 0.0);
}

std::string plan_chunks_evicting(ChunkPlanSources& src, ChunkPlanState& state, std::uint32_t n) {
    return plan_chunks_json(src, state, n, true, src.ring_radius());
}

}  // namespace dv::session
