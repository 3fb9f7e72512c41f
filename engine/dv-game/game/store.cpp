#include "dv-game/game/store.hpp"

#include "dv-core/num.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace dv::game {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::int64_t parse_stored_int(std::string_view text) {
    std::string_view s = trim(text);
    // from_chars takes no leading '+'; a decimal number may carry one.
    if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Out of range still means a huge number: from_chars leaves v alone, so take the sign.
    if (ec == std::errc::result_out_of_range && end == s.data() + s.size()) {
        const bool negative = s.front() == '-';
        // A tiny exponent is a number that rounds to zero.
        const auto e = s.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
        if (tiny) return 0;
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    if (ec != std::errc{} || end != s.data() + s.size()) return 0;
    if (!std::isfinite(v)) return 0;
    return saturating_cast<std::int64_t>(std::trunc(v));
}

std::int64_t store_read_int(const KeyValueStore& store, std::string_view key) {
    const auto text = store.get(key);
    return text ? parse_stored_int(*text) : 0;
}

std::optional<BoatChoice> parse_boat_profile(std::string_view text) {
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    BoatChoice choice{std::string(kDefaultBoat), std::nullopt};
    if (doc.is_object()) {
        if (const auto it = doc.find("boat"); it != doc.end() && it->is_string()) choice.boat = it->get<std::string>();
        if (const auto it = doc.find("paint"); it != doc.end() && it->is_string()) choice.paint = it->get<std::string>();
    }
    return choice;
}

}  // namespace dv::game
