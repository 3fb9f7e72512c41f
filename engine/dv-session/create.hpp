#pragma once
// Pieces of the session creation sequence that stand on their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::session {

// Largest traffic count the environment switch may ask for: a number far above any real street's
// traffic would only exhaust memory building the car pool.
inline constexpr std::uint64_t kTrafficOverrideMax = 256;

// The traffic override of "DV_TRAFFIC": an unsigned decimal with an optional leading '+', no other
// character, no overflow; held at kTrafficOverrideMax. None for an unset or malformed value.
std::optional<std::uint64_t> traffic_override(const std::optional<std::string>& value);

// The value of the first stored pair named "dravena.hudOnboarding", else "{}".
std::string hud_onboarding_text(const std::vector<std::pair<std::string, std::string>>& store);

}  // namespace dv::session
