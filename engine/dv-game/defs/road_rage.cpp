#include "dv-game/defs/road_rage.hpp"

#include <algorithm>
#include <cmath>

namespace dv::game::bank {

Result<Raw> visit_road_rage_doc(std::string_view text) { return read_text<Raw>(text); }

std::optional<Tier> tier_of(std::string_view name) {
    for (std::size_t i = 0; i < kTierNames.size(); ++i) {
        if (kTierNames[i] == name) return static_cast<Tier>(i);
    }
    return std::nullopt;
}

bool holds(const When& w, const Situation& s) {
    const auto flag = [](const std::optional<bool>& want, bool have) { return !want || *want == have; };
    if (!flag(w.call, s.call) || !flag(w.fled, s.fled) || !flag(w.stayed, s.stayed) || !flag(w.flipped, s.flipped) ||
        !flag(w.van, s.van) || !flag(w.player_police, s.player_police) || !flag(w.near_water, s.near_water) ||
        !flag(w.night, s.night))
        return false;
    if (w.count_min && *w.count_min > s.count) return false;
    if (w.heat_min && *w.heat_min > s.heat) return false;
    if (w.tiers) {
        const std::string_view name = kTierNames[static_cast<std::size_t>(s.tier)];
        if (std::find(w.tiers->begin(), w.tiers->end(), name) == w.tiers->end()) return false;
    }
    return true;
}

Result<std::uint8_t> parse_incident_tiers(const std::vector<std::string>& names) {
    std::uint8_t bits = 0;
    for (const auto& n : names) {
        const auto t = tier_of(n);
        if (!t) return fail("unknown tier " + n);
        bits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(*t));
    }
    return bits;
}

Result<std::uint32_t> parse_rgb(std::string_view code) {
    std::string_view digits = code;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (code.empty()) return fail("cannot parse integer from empty string");
    if (digits.empty()) return fail("invalid digit found in string");
    std::uint64_t v = 0;
    bool too_large = false;
    for (const char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return fail("invalid digit found in string");
        if (!too_large) {
            v = v * 16 + static_cast<std::uint64_t>(d);
            too_large = v > 0xFFFFFFFFull;
        }
    }
    if (too_large) return fail("number too large to fit in target type");
    return static_cast<std::uint32_t>(v);
}

Result<RoadRageBank> RoadRageBank::from_raw(Raw raw) {
    RoadRageBank bank;
    bank.version = raw.version;
    for (std::size_t i = 0; i < kTierNames.size(); ++i) {
        const auto it = raw.tiers.find(std::string(kTierNames[i]));
        if (it == raw.tiers.end()) return fail("tier " + std::string(kTierNames[i]) + " missing");
        bank.closing_min[i] = it->second.closing_min;
        if (i == 2) bank.total_victim_damage_min = it->second.victim_damage_min.value_or(0.85);
    }
    // Both maps already iterate in byte order of their names.
    for (auto& [name, pattern] : raw.horns) bank.horns.emplace_back(name, std::move(pattern));
    for (auto& [name, t] : raw.temperaments) {
        Temperament out;
        out.name = name;
        out.weight = t.weight;
        const auto horn = std::find_if(bank.horns.begin(), bank.horns.end(),
                                       [&](const auto& h) { return h.first == t.horn; });
        if (horn == bank.horns.end()) return fail("temperament " + name + ": horn " + t.horn + " missing");
        out.horn = static_cast<std::size_t>(horn - bank.horns.begin());
        for (std::size_t i = 0; i < kTierNames.size(); ++i) {
            const auto c = t.call.find(std::string(kTierNames[i]));
            const double v = c == t.call.end() || std::isnan(c->second) ? 0.0 : c->second;
            out.call[i] = std::clamp(v, 0.0, 1.0);
        }
        auto get_out = parse_incident_tiers(t.get_out);
        if (!get_out) return fail(get_out.error());
        out.get_out = *get_out;
        out.swerve = t.swerve;
        out.pitch = t.pitch;
        bank.temperaments.push_back(std::move(out));
    }
    for (auto& c : raw.colours) {
        auto rgb = parse_rgb(c.rgb);
        if (!rgb) return fail("colour " + c.rgb + ": " + rgb.error());
        bank.colours.push_back({*rgb, std::move(c.nl), std::move(c.en)});
    }
    for (auto& s : raw.shouts) {
        Shout out;
        auto tiers = parse_incident_tiers(s.tiers);
        if (!tiers) return fail(tiers.error());
        out.tiers = *tiers;
        if (s.temper) {
            for (const auto& name : *s.temper) {
                const auto t = std::find_if(bank.temperaments.begin(), bank.temperaments.end(),
                                            [&](const Temperament& x) { return x.name == name; });
                if (t == bank.temperaments.end())
                    return fail("shout " + s.id + ": temperament " + name + " missing");
                out.tempers.push_back(static_cast<std::size_t>(t - bank.temperaments.begin()));
            }
        }
        out.raw = std::move(s);
        bank.shouts.push_back(std::move(out));
    }
    for (auto& c : raw.calls) {
        auto tiers = parse_incident_tiers(c.tiers);
        if (!tiers) return fail(tiers.error());
        bank.calls.push_back({std::move(c), *tiers});
    }
    bank.dispatch = std::move(raw.dispatch);
    bank.models = std::move(raw.models);
    bank.nouns = std::move(raw.nouns);
    bank.damage = std::move(raw.damage);
    bank.crops = std::move(raw.crops);
    bank.callers = std::move(raw.callers);
    bank.roles = std::move(raw.roles);
    return bank;
}

Result<std::shared_ptr<const RoadRageBank>> RoadRageBank::load(std::string_view text) {
    auto raw = visit_road_rage_doc(text);
    if (!raw) return fail(raw.error());
    auto bank = from_raw(std::move(*raw));
    if (!bank) return fail(bank.error());
    return std::make_shared<const RoadRageBank>(std::move(*bank));
}

std::size_t RoadRageBank::pick_temperament(double u) const {
    std::uint64_t total = 0;
    for (const auto& t : temperaments) total += t.weight;
    if (total == 0 || temperaments.empty()) return 0;
    double acc = 0.0;
    const double target = std::clamp(u, 0.0, 1.0) * static_cast<double>(total);
    for (std::size_t i = 0; i < temperaments.size(); ++i) {
        if (temperaments[i].weight == 0) continue;
        acc += temperaments[i].weight;
        if (target < acc) return i;
    }
    // u at 1 (or rounding at the top) takes the last temperament that can be drawn.
    for (std::size_t i = temperaments.size(); i-- > 0;)
        if (temperaments[i].weight > 0) return i;
    return 0;
}

}  // namespace dv::game::bank
