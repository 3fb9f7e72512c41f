#include "dv-game/game/neighbours.hpp"

namespace dv::game {

void Hub::persist(KeyValueStore& store, std::string_view key, std::string_view value) {
    store.set(key, value);
    write_log.emplace_back(std::string(key), std::string(value));
}

std::vector<std::pair<std::string, std::string>> Hub::take_write_log() {
    std::vector<std::pair<std::string, std::string>> out;
    out.swap(write_log);
    return out;
}

void Boating::set_boat_choice(std::string boat_id, std::optional<std::string> paint_name) {
    boat = std::move(boat_id);
    paint = std::move(paint_name);
}

}  // namespace dv::game
