#pragma once
// Record declarations of the odd-job definitions (keys in field order, absence rules), and the
// reader of the internally tagged stage union.
#include "dv-game/defs/klus.hpp"

namespace dv::data {

#define DV_STAGE(T, ...)                                                                  \
    template <>                                                                           \
    struct RecordDecl<game::klus::T> {                                                    \
        using R = game::klus::T;                                                          \
        static constexpr std::string_view name = "variant StageDef::" #T;                 \
        static constexpr auto fields = std::tuple{__VA_ARGS__};                           \
    };

DV_STAGE(Checkpoints, field("via", &R::via), field("points", &R::points), field("to", &R::to),
         field("every", &R::every), field("half", &R::half))
DV_STAGE(Deliver, field("via", &R::via), field("stops", &R::stops, Required), field("stopKmh", &R::stopKmh),
         field("holdS", &R::holdS), field("radius", &R::radius), field("comfort", &R::comfort))
DV_STAGE(Zone, field("via", &R::via), field("at", &R::at, Required), field("r", &R::r, Required),
         field("seconds", &R::seconds, Required), field("score", &R::score), field("maxKmh", &R::maxKmh))
DV_STAGE(Park, field("via", &R::via), field("boxes", &R::boxes, Required), field("maxKmh", &R::maxKmh),
         field("holdS", &R::holdS), field("alignDeg", &R::alignDeg))
DV_STAGE(Ferry, field("via", &R::via), field("pier", &R::pier, Required), field("departS", &R::departS, Required),
         field("radius", &R::radius))
DV_STAGE(Avoid, field("flitsers", &R::flitsers, Required))
DV_STAGE(Tow, field("via", &R::via), field("car", &R::car, Required), field("viaTo", &R::viaTo),
         field("to", &R::to, Required), field("radius", &R::radius), field("holdS", &R::holdS),
         field("impactMax", &R::impactMax), field("paint", &R::paint))
DV_STAGE(Tail, field("via", &R::via), field("to", &R::to, Required), field("model", &R::model),
         field("paint", &R::paint), field("keep", &R::keep), field("seenS", &R::seenS), field("lostS", &R::lostS),
         field("cruiseKmh", &R::cruiseKmh), field("lead", &R::lead))
DV_STAGE(Escort, field("via", &R::via), field("to", &R::to, Required), field("model", &R::model),
         field("paint", &R::paint), field("maxKmh", &R::maxKmh), field("gapMax", &R::gapMax),
         field("lostS", &R::lostS))
DV_STAGE(Collect, field("via", &R::via), field("items", &R::items, Required), field("radius", &R::radius),
         field("maxKmh", &R::maxKmh), field("cap", &R::cap), field("drop", &R::drop))
DV_STAGE(Boat, field("points", &R::points, Required))
#undef DV_STAGE

#define DV_RECORD(T, NAME, ...)                                                           \
    template <>                                                                           \
    struct RecordDecl<T> {                                                                \
        using R = T;                                                                      \
        static constexpr std::string_view name = NAME;                                    \
        static constexpr auto fields = std::tuple{__VA_ARGS__};                           \
    };

DV_RECORD(game::klus::StopDef, "StopDef", field("at", &R::at, Required), field("windowS", &R::windowS))
DV_RECORD(game::klus::BoxDef, "BoxDef", field("at", &R::at, Required), field("w", &R::w, Required),
          field("l", &R::l, Required))
DV_RECORD(game::klus::FlitserDef, "FlitserDef", field("along", &R::along, Required),
          field("limit", &R::limit, Required))
DV_RECORD(game::klus::FailDef, "FailDef", field("timeS", &R::timeS), field("damage", &R::damage),
          field("leaveM", &R::leaveM), field("hits", &R::hits), field("flashes", &R::flashes))
DV_RECORD(game::klus::Penalties, "Penalties", field("hit", &R::hit), field("flash", &R::flash),
          field("miss", &R::miss), field("late", &R::late), field("comfort", &R::comfort))
DV_RECORD(game::klus::ScoreDef, "ScoreDef", field("metric", &R::metric, Required),
          field("penalties", &R::penalties))
DV_RECORD(game::klus::MedalsDef, "MedalsDef", field("goud", &R::goud, Required),
          field("zilver", &R::zilver, Required), field("brons", &R::brons, Required), field("source", &R::source))
DV_RECORD(game::klus::CreditsDef, "CreditsDef", field("goud", &R::goud, Required),
          field("zilver", &R::zilver, Required), field("brons", &R::brons, Required),
          field("geen", &R::geen, Required))
DV_RECORD(game::klus::RewardsDef, "RewardsDef", field("credits", &R::credits),
          field("firstGoldBonus", &R::firstGoldBonus), field("repeat", &R::repeat))
DV_RECORD(game::klus::Giver, "Giver", field("nameKey", &R::nameKey, Required),
          field("introKey", &R::introKey, Required))
DV_RECORD(game::klus::Provide, "Provide", field("type", &R::type, Required), field("paint", &R::paint),
          field("labelKey", &R::labelKey, Required))
DV_RECORD(game::klus::VehicleNeed, "VehicleNeed", field("need", &R::need), field("provide", &R::provide))
DV_RECORD(game::klus::Start, "Start", field("at", &R::at, Required), field("radius", &R::radius),
          field("vehicle", &R::vehicle))
DV_RECORD(game::klus::Unlock, "Unlock", field("klusjes", &R::klusjes))
DV_RECORD(game::klus::When, "When", field("time", &R::time), field("unlock", &R::unlock))

#undef DV_RECORD

// The members of one object held as read, in order, repeats kept: the source through which the
// stage union reads its chosen alternative once the tag is known (the tag may come last).
struct PairsIn {
    std::span<const std::pair<std::string, core::Json>> members;
    std::string* err;

    bool fail(std::string_view msg) const {
        err->assign(msg);
        return false;
    }
    struct Obj {
        std::size_t next = 0;
        std::size_t cur = 0;
    };
    bool obj_begin(Obj&, const Expect&) const { return true; }
    int obj_next(Obj& o, std::string_view& key) const {
        if (o.next >= members.size()) return 0;
        o.cur = o.next++;
        key = members[o.cur].first;
        return 1;
    }
    bool obj_colon(Obj&) const { return true; }
    NodeIn obj_value(Obj& o) const { return {&members[o.cur].second, err}; }
    bool obj_skip(Obj&) const { return true; }
    bool obj_end(Obj&) const { return true; }
};

// The stage union: an object whose "type" member (anywhere in it) names the alternative, or an
// array whose first element is the tag and the rest the alternative's fields in order.
struct StageKind {
    template <class In>
    static bool read(In in, game::klus::StageDef& out);
};

template <>
struct Kind<game::klus::StageDef> : StageKind {};

namespace stage_detail {

inline constexpr Expect kStageExpect{Expect::Text, "internally tagged enum StageDef", 0};

// The alternative `I` from the held members (object form) or the held elements (array form).
template <std::size_t I = 0>
bool read_alternative(std::size_t tag, const std::vector<std::pair<std::string, core::Json>>* members,
                      const core::Json* elements, game::klus::StageDef& out, std::string& err) {
    if constexpr (I == std::variant_size_v<game::klus::StageDef>) {
        return false;
    } else {
        if (tag != I) return read_alternative<I + 1>(tag, members, elements, out, err);
        using A = std::variant_alternative_t<I, game::klus::StageDef>;
        A value{};
        const bool ok = members ? read_record_object(PairsIn{*members, &err}, value)
                                : read_record_array(NodeIn{elements, &err}, value);
        if (!ok) return false;
        out.template emplace<I>(std::move(value));
        return true;
    }
}

template <class In>
bool read_tag(In in, std::size_t& tag) {
    std::string text;
    if (!in.string(text, Expect::of("variant identifier"))) return false;
    auto t = game::klus::stage_tag(text);
    if (!t) return in.fail(t.error());
    tag = *t;
    return true;
}

}  // namespace stage_detail

template <class In>
bool StageKind::read(In in, game::klus::StageDef& out) {
    using namespace stage_detail;
    std::string err;
    switch (in.peek()) {
        case Peek::Object: {
            typename In::Obj o;
            if (!in.obj_begin(o, kStageExpect)) return false;
            std::optional<std::size_t> tag;
            std::vector<std::pair<std::string, core::Json>> members;
            std::string_view key;
            for (;;) {
                const int r = in.obj_next(o, key);
                if (r < 0) return false;
                if (r == 0) break;
                if (key == "type") {
                    if (tag) return in.fail("duplicate field `type`");
                    if (!in.obj_colon(o) || !read_tag(in.obj_value(o), tag.emplace())) return false;
                    continue;
                }
                auto& m = members.emplace_back(std::string(key), core::Json());
                if (!in.obj_colon(o) || !in.obj_value(o).value(m.second)) return false;
            }
            if (!in.obj_end(o)) return false;
            if (!tag) return in.fail("missing field `type`");
            if (!read_alternative(*tag, &members, nullptr, out, err)) return in.fail(err);
            return true;
        }
        case Peek::Array: {
            typename In::Seq s;
            if (!in.seq_begin(s, kStageExpect)) return false;
            int r = in.seq_next(s);
            if (r < 0) return false;
            if (r == 0) return in.seq_short(s, 0, kStageExpect);
            std::size_t tag = 0;
            if (!read_tag(in.seq_elem(s), tag)) return false;
            core::Json rest = core::Json::array();
            for (;;) {
                r = in.seq_next(s);
                if (r < 0) return false;
                if (r == 0) break;
                if (!in.seq_elem(s).value(rest.emplace_back())) return false;
            }
            if (!in.seq_end(s)) return false;
            if (!read_alternative(tag, nullptr, &rest, out, err)) return in.fail(err);
            return true;
        }
        default: return in.invalid_type(kStageExpect);
    }
}

template <>
struct RecordDecl<game::klus::KlusDef> {
    using R = game::klus::KlusDef;
    static constexpr std::string_view name = "KlusDef";
    static constexpr auto fields = std::tuple{
        field("id", &R::id, Required),         field("type", &R::type, Required),
        field("nameKey", &R::nameKey, Required), field("goalKey", &R::goalKey),
        field("place", &R::place),             field("giver", &R::giver),
        field("sensitive", &R::sensitive),     field("start", &R::start, Required),
        field("when", &R::when),               field("stages", &R::stages, Required),
        field("fail", &R::fail),               field("score", &R::score, Required),
        field("medals", &R::medals, Required), field("rewards", &R::rewards),
        field("board", &R::board),             field("ghost", &R::ghost),
        field("daily", &R::daily),             field("xz", &R::xz),
        field("vars", &R::vars)};
};

template <>
struct RecordDecl<game::klus::RegionFile> {
    using R = game::klus::RegionFile;
    static constexpr std::string_view name = "RegionFile";
    static constexpr auto fields = std::tuple{field("version", &R::version, Required),
                                              field("region", &R::region, Required),
                                              field("klusjes", &R::klusjes, Required)};
};

}  // namespace dv::data
