// The chunk plan over the session: the game's required chunks, filtered by the failure back-off.
// The renderer's chunk streaming is not in this build, so its side of the plan is empty: no
// candidates of its own, nothing resident, nothing to evict.
#include "dv-session/chunk_plan.hpp"
#include "dv-session/session.hpp"

namespace dv::session {

namespace {

class SessionPlanSources final : public ChunkPlanSources {
public:
    explicit SessionPlanSources(Session& s) : s_(s) {}

    std::vector<std::string> plan_chunk_requests() override {
        std::vector<std::string> keys = s_.game.plan_chunk_requests();
        // A chunk that keeps failing waits out its back-off, and after a few tries is left alone.
        std::erase_if(keys, [&](const std::string& k) {
            if (s_.chunk_may_retry(k)) return false;
            s_.game.cancel_chunk_request(k);
            return true;
        });
        return keys;
    }
    std::optional<ChunkFocus> focus_position() override {
        const auto f = s_.game.focus_position();
        if (!f) return std::nullopt;
        return ChunkFocus{f->first, f->second};
    }
    std::uint32_t missing_ground_tiles() override {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(s_.game.missing_ground_tiles(), UINT32_MAX));
    }
    std::optional<std::uint8_t> national_wish_mode() override { return std::nullopt; }

    double ring_radius() override { return 0.0; }
    void evict_beyond(ChunkFocus, double) override {}
    std::uint32_t stream_pending() override { return s_.stream_pending(); }
    std::uint64_t staging_bytes() override { return s_.staging_bytes(); }
    std::uint64_t chunk_cost_bytes(std::string_view) override { return 0; }
    void want_chunk(std::string_view) override {}
    std::optional<std::string> chunk_info_file(std::string_view) override { return std::nullopt; }
    std::optional<std::string> chunk_index_file(std::string_view name) override {
        if (const auto* c = entry(name)) return c->file;
        return std::nullopt;
    }
    bool chunk_has_aerial(std::string_view name) override {
        const auto* c = entry(name);
        return c && c->has_aerial.value_or(false);
    }
    std::optional<std::uint32_t> chunk_province(std::string_view name) override {
        const auto* c = entry(name);
        return c ? c->p : std::nullopt;
    }
    bool chunk_has_buildings(std::string_view) override { return false; }

    std::vector<ChunkPlanWish> chunk_wish_list(std::span<const std::string> required, const ChunkPlanFilter& filter,
                                               ChunkFocus, std::uint32_t max_wishes, double) override {
        std::vector<ChunkPlanWish> out;
        for (const std::string& name : required) {
            if (out.size() >= max_wishes) break;
            if (filter.requested && filter.requested->contains(name)) continue;
            out.push_back(ChunkPlanWish{name, false, true});
        }
        return out;
    }
    std::vector<ChunkPlanWish> prune_far_wishes(std::vector<ChunkPlanWish> wishes, ChunkFocus, double) override {
        return wishes;
    }
    void update_memory_gauges() override { s_.update_memory_gauges(); }

private:
    const data::BakedChunkEntry* entry(std::string_view name) const {
        for (const auto& c : s_.renderer->index.chunks)
            if (c.key == name) return &c;
        return nullptr;
    }
    Session& s_;
};

ChunkPlanState plan_state(const Session& s) {
    ChunkPlanState st;
    st.assets_wanted_order = s.assets_wanted_order;
    st.assets_wanted.insert(s.assets_wanted.begin(), s.assets_wanted.end());
    st.ring_ready = s.ring_ready;
    st.phone = s.phone;
    st.roof_pack = s.roof_pack;
    st.tree_pack = s.tree_pack;
    st.facade_pack = s.facade_pack;
    st.eye = ChunkFocus{s.view.eye[0], s.view.eye[2]};
    const auto origin = s.game.get_origin();
    st.origin = ChunkFocus{origin.first, origin.second};
    return st;
}

void keep_state(Session& s, ChunkPlanState&& st) {
    s.assets_wanted_order = std::move(st.assets_wanted_order);
    s.assets_wanted.clear();
    s.assets_wanted.insert(st.assets_wanted.begin(), st.assets_wanted.end());
}

}  // namespace

std::string Session::plan_chunks(std::uint32_t n) {
    SessionPlanSources src(*this);
    ChunkPlanState st = plan_state(*this);
    std::string out = session::plan_chunks(src, st, n);
    keep_state(*this, std::move(st));
    return out;
}

std::string Session::plan_chunks_evicting(std::uint32_t n) {
    SessionPlanSources src(*this);
    ChunkPlanState st = plan_state(*this);
    std::string out = session::plan_chunks_evicting(src, st, n);
    keep_state(*this, std::move(st));
    return out;
}

}  // namespace dv::session
