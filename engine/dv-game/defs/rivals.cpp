#include "dv-game/defs/rivals.hpp"

#include <algorithm>
#include <cmath>

namespace dv::game::rivals {

Result<File> parse_rival_file(std::string_view text) { return read_text<File>(text); }

std::array<std::uint8_t, 5> upgrade_levels(const core::Json& upgrades) {
    static constexpr std::array<std::string_view, 5> keys = {"engine", "turbo", "tyres", "suspension", "weight"};
    std::array<std::uint8_t, 5> out{};
    if (!upgrades.is_object()) return out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto it = upgrades.find(keys[i]);
        if (it == upgrades.end() || !it->is_number()) continue;
        const double v = it->get<double>();
        if (!std::isfinite(v)) continue;
        out[i] = static_cast<std::uint8_t>(std::clamp(std::floor(v), 0.0, 3.0));
    }
    return out;
}

std::string metric_label_key(std::string_view metric) {
    static constexpr std::array<std::string_view, 10> known = {
        "wins", "bounty", "roadblocks", "helicopters", "units", "pursuitSeconds", "daily", "drift", "speed", "klusjes"};
    if (std::find(known.begin(), known.end(), metric) == known.end()) return {};
    return "metric." + std::string(metric);
}

std::string rival_line_key(std::string_view rival_id, std::string_view kind, std::size_t n) {
    return "rival." + std::string(rival_id) + "." + std::string(kind) + "." + std::to_string(n);
}

}  // namespace dv::game::rivals
