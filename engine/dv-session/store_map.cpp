#include "dv-session/store_map.hpp"

namespace dv::session {

StoreMap StoreMap::from_init_store(const nlohmann::json& store) {
    StoreMap map;
    if (!store.is_object()) return map;
    for (const auto& [key, value] : store.items()) {
        if (value.is_string()) map.entries_.insert_or_assign(key, value.get<std::string>());
    }
    return map;
}

std::optional<std::string> StoreMap::get(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void StoreMap::set(std::string_view key, std::string_view value) {
    const auto it = entries_.find(key);
    if (it != entries_.end()) {
        it->second.assign(value);
    } else {
        entries_.emplace(std::string(key), std::string(value));
    }
}

}  // namespace dv::session
