#include "dv-game/defs/klus.hpp"

#include "dv-core/env.hpp"
#include "dv-core/num.hpp"
#include "dv-core/utf8.hpp"
#include "dv-game/defs/klus_records.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

namespace dv::game::klus {

Result<std::size_t> stage_tag(std::string_view tag) {
    for (std::size_t i = 0; i < kStageTags.size(); ++i) {
        if (kStageTags[i] == tag) return i;
    }
    return fail(unknown_variant_text(tag, kStageTags));
}

std::string_view medal_name(Medal m) {
    switch (m) {
        case Medal::Goud: return "goud";
        case Medal::Zilver: return "zilver";
        case Medal::Brons: return "brons";
        case Medal::Geen: break;
    }
    return "geen";
}

Medal medal_for(const ScoreDef& score, const MedalsDef& medals, double result) {
    const bool points = score.points();
    const auto meets = [&](double threshold) { return points ? result >= threshold : result <= threshold; };
    if (meets(medals.goud)) return Medal::Goud;
    if (meets(medals.zilver)) return Medal::Zilver;
    if (meets(medals.brons)) return Medal::Brons;
    return Medal::Geen;
}

std::uint64_t klus_credits(const RewardsDef& rewards, bool failed, Medal medal, std::optional<Medal> best_before,
                           bool had_gold) {
    if (failed) return 0;
    const CreditsDef credits = rewards.credits.value_or(kDefaultCredits);
    if (medal == Medal::Geen) return credits.geen;
    std::uint64_t amount = medal == Medal::Goud ? credits.goud : medal == Medal::Zilver ? credits.zilver : credits.brons;
    // Medals order goud < zilver < brons in the enum, so "no better" is a larger or equal value.
    if (best_before && *best_before != Medal::Geen && medal >= *best_before) {
        const double share = std::clamp(rewards.repeat.value_or(kDefaultRepeat), 0.0, 1.0);
        const auto paid = dv::saturating_cast<std::uint64_t>(std::round(static_cast<double>(amount) * share));
        amount = std::max(credits.geen, paid);
    }
    if (medal == Medal::Goud && !had_gold) {
        const std::uint64_t bonus = rewards.firstGoldBonus.value_or(kDefaultFirstGoldBonus);
        amount = amount > UINT64_MAX - bonus ? UINT64_MAX : amount + bonus;
    }
    return amount;
}

Result<RegionFile> parse_region_file(std::string_view text) { return read_text<RegionFile>(text); }

Result<KlusDef> klus_def_from_value(const core::Json& value) { return data::read_json_node<KlusDef>(value); }

std::string region_file_path(std::string_view region) { return "klusjes/" + std::string(region) + ".json"; }

namespace {

// Numbers in messages: whole numbers without a point, others in their shortest exact form.
std::string number_text(double v) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return r.ec == std::errc{} ? std::string(buf, r.ptr) : std::to_string(v);
}

std::optional<std::string> stage_problem(const StageDef& stage, double time_limit) {
    return std::visit(
        [&](const auto& s) -> std::optional<std::string> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Checkpoints>) {
                if (!s.points.empty() || (s.to && s.every && *s.every >= 50.0)) return std::nullopt;
                return "checkpoints need points, or to + every >= 50";
            } else if constexpr (std::is_same_v<S, Deliver>) {
                if (!s.stops.empty()) return std::nullopt;
                return "deliver without stops";
            } else if constexpr (std::is_same_v<S, Zone>) {
                if (!s.score || *s.score == "hold" || *s.score == "drift") return std::nullopt;
                return "zone score is drift or hold";
            } else if constexpr (std::is_same_v<S, Park>) {
                const bool ok = !s.boxes.empty() &&
                                std::all_of(s.boxes.begin(), s.boxes.end(),
                                            [](const BoxDef& b) { return b.w >= 2.2 && b.l >= 4.6; });
                if (ok) return std::nullopt;
                return "park boxes must be at least 2.2 x 4.6 m";
            } else if constexpr (std::is_same_v<S, Ferry>) {
                if (s.departS <= time_limit) return std::nullopt;
                return "the pont leaves after the time limit";
            } else if constexpr (std::is_same_v<S, Avoid>) {
                const bool ok = std::all_of(s.flitsers.begin(), s.flitsers.end(), [](const FlitserDef& f) {
                    return f.along >= 0.05 && f.along <= 0.95;
                });
                if (ok) return std::nullopt;
                return "flitsers sit between 5% and 95% of the route";
            } else if constexpr (std::is_same_v<S, Tail>) {
                const auto [near, far] = s.keep;
                if (near > 0.0 && far > near + 20.0 && s.seenS > 0.0 && s.lostS > 0.0 && s.cruiseKmh > 5.0)
                    return std::nullopt;
                return "tail needs keep [near, far] at least 20 m apart and positive timers";
            } else if constexpr (std::is_same_v<S, Escort>) {
                if (s.maxKmh > 5.0 && s.gapMax > 20.0 && s.lostS > 0.0) return std::nullopt;
                return "escort needs max_kmh > 5, gap_max > 20 m and lost_s > 0";
            } else if constexpr (std::is_same_v<S, Collect>) {
                if (s.items.empty() || s.items.size() > 12) return "collect needs 1..12 items";
                if (s.cap && (*s.cap == 0 || (*s.cap < s.items.size() && !s.drop)))
                    return "a cap under the item count needs a drop";
                return std::nullopt;
            } else if constexpr (std::is_same_v<S, Boat>) {
                if (s.points.size() >= 3) return std::nullopt;
                return "a boat route needs at least 3 points";
            } else {
                return std::nullopt;  // a tow stage always passes
            }
        },
        stage);
}

}  // namespace

std::optional<std::string> validate_klus_def(const KlusDef& def) {
    const auto problem = [&](std::string_view text) { return def.id + ": " + std::string(text); };
    const bool id_ok = !def.id.empty() && std::all_of(def.id.begin(), def.id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!id_ok) return problem("id must be lowercase a-z, 0-9 and -");

    const auto counted = std::count_if(def.stages.begin(), def.stages.end(),
                                       [](const StageDef& s) { return !std::holds_alternative<Avoid>(s); });
    if (counted < 1 || counted > 6) return problem("1..6 stages, got " + std::to_string(counted));

    const bool boat = std::any_of(def.stages.begin(), def.stages.end(),
                                  [](const StageDef& s) { return std::holds_alternative<Boat>(s); });
    if (boat && (def.stages.size() != 1 || def.score.points()))
        return problem("a boat klus is one boat stage with the time metric");

    const auto& m = def.medals;
    const bool ordered = def.score.points() ? (m.goud >= m.zilver && m.zilver >= m.brons && m.brons > 0.0)
                                            : (0.0 < m.goud && m.goud <= m.zilver && m.zilver <= m.brons);
    if (!ordered) return problem("medals out of order for " + def.score.metric);
    if (!def.score.points() && !(m.brons < def.fail.timeS))
        return problem("bronze " + number_text(m.brons) + " must be under the time limit " +
                       number_text(def.fail.timeS));

    for (const auto& stage : def.stages) {
        if (auto p = stage_problem(stage, def.fail.timeS)) return problem(*p);
    }
    return std::nullopt;
}

namespace {

bool valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        // Malformed bytes decode as U+FFFD one at a time; the character itself is three bytes.
        if (core::utf8_next(text, i) == U'\uFFFD' && text.substr(at, 3) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

// A replacement file's text; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = ss.str();
    if (!valid_utf8(text)) return std::nullopt;
    return text;
}

void error_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

KlusRegistry KlusRegistry::load(const std::optional<std::string>& data_dir) {
    KlusRegistry reg;
    for (const auto region : kRegionOrder) {
        std::string text(compiled_document(region_file_path(region)));
        if (data_dir) {
            std::string path = *data_dir;
            if (!path.empty() && path.back() != '/') path += '/';
            path += std::string(region) + ".json";
            if (auto replaced = read_file_text(path)) text = std::move(*replaced);
        }
        auto file = parse_region_file(text);
        if (!file) {
            error_line("klusjes/" + std::string(region) + ".json: " + file.error());
            continue;
        }
        std::vector<KlusDef> kept;
        kept.reserve(file->klusjes.size());
        for (auto& def : file->klusjes) {
            if (auto msg = validate_klus_def(def)) {
                error_line("klusjes: " + *msg);
                continue;
            }
            kept.push_back(std::move(def));
        }
        reg.by_region.insert_or_assign(std::move(file->region), std::move(kept));
    }
    return reg;
}

std::vector<const KlusDef*> KlusRegistry::defs_for_region(std::string_view region) const {
    std::vector<const KlusDef*> out;
    const auto add = [&](std::string_view id) {
        if (auto it = by_region.find(id); it != by_region.end())
            for (const auto& def : it->second) out.push_back(&def);
    };
    if (region == "nl") {
        for (const auto id : kRegionOrder) add(id);
    } else {
        add(region);
    }
    return out;
}

const KlusDef* KlusRegistry::find(std::string_view region, std::string_view id) const {
    if (id.starts_with("klus:")) id.remove_prefix(5);
    for (const KlusDef* def : defs_for_region(region)) {
        if (def->id == id) return def;
    }
    return nullptr;
}

const KlusRegistry& klus_registry() {
    static const KlusRegistry reg = KlusRegistry::load(core::env_switch("KLUS_DATA_DIR"));
    return reg;
}

std::vector<const KlusDef*> klus_defs_for_region(std::string_view region) {
    return klus_registry().defs_for_region(region);
}

const KlusDef* find_klus_def(std::string_view region, std::string_view id) { return klus_registry().find(region, id); }

}  // namespace dv::game::klus
