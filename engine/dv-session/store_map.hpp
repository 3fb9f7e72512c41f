#pragma once
// The session's in-memory copy of the player's stored values: filled once from "init", then owned
// by the game as its key-value store. It persists nothing itself.
#include "dv-game/game/store.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>

namespace dv::session {

class StoreMap final : public game::KeyValueStore {
public:
    StoreMap() = default;
    // One entry per member of "init"'s "store" object whose value is a text; members of any
    // other type are left out, and anything but an object gives an empty map.
    static StoreMap from_init_store(const nlohmann::json& store);

    std::optional<std::string> get(std::string_view key) const override;
    void set(std::string_view key, std::string_view value) override;

    std::size_t size() const { return entries_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
};

}  // namespace dv::session
