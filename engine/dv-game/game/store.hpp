#pragma once
// The game's only door to the player's saved progress and settings: text values under text keys.
// The interface hands every stored pair over at start-up; writes change only the engine's copy
// (the hub's write log is what leaves the engine as "persist" events).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dv::game {

class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    // A copy of the stored value, or none when the key is not stored.
    virtual std::optional<std::string> get(std::string_view key) const = 0;  // 0
    // Stores the value under the key, replacing an older one.
    virtual void set(std::string_view key, std::string_view value) = 0;  // 1
};

// Stored keys that construction reads.
inline constexpr std::string_view kPoliceLearningKey = "dravena.police.learning.";
inline constexpr std::string_view kVoiceMemoryKey = "dravena.voice.memory";
inline constexpr std::string_view kDriftBestKey = "velmar.drift.best";
inline constexpr std::string_view kQualityKey = "velmar.quality";
inline constexpr std::string_view kBoatProfileKey = "velmar.boat.profile";
// The region id of the police-learning key when the world has none.
inline constexpr std::string_view kDefaultRegionId = "velmar";
inline constexpr std::string_view kDefaultBoat = "kobbel";

// A stored whole number: trimmed, read as a decimal number, cut toward zero and saturated at the
// 64-bit limits; anything unreadable, infinite or NaN gives 0.
std::int64_t parse_stored_int(std::string_view text);
// "velmar.drift.best", 0 when absent.
std::int64_t store_read_int(const KeyValueStore& store, std::string_view key);

// The boat choice kept under "velmar.boat.profile".
struct BoatChoice {
    std::string boat;                  // "kobbel" when missing or not a text
    std::optional<std::string> paint;  // none when missing or not a text
};
// None when the text is not JSON (the stored value is then ignored).
std::optional<BoatChoice> parse_boat_profile(std::string_view text);

// The two data files handed to the modes: police learning first, each only when stored.
struct DataFile {
    std::string name;
    std::string content;
};
inline constexpr std::string_view kPoliceLearningFile = "police-learning.json";
inline constexpr std::string_view kVoiceMemoryFile = "voice-memory.json";

}  // namespace dv::game
