#pragma once
// The record about the player's vehicle that police dispatch and road-rage texts read.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::world {

using DescriptionPairs = std::vector<std::pair<std::string, std::string>>;

struct VehicleReport {
    DescriptionPairs description;  // "model", "brand", "colour", "noun", "plate_hint"; empty without a garage
    std::string status_text;
    std::string place;
    double x = 0.0, z = 0.0;
    double vx = 0.0, vz = 0.0;
    double speed = 0.0;  // forward, m/s
    bool police_role = false;
    bool night = false;
};

// What the report reads of the game, and the services of the garage, the police texts and the
// place names it asks.
struct PlayerVehicleFacts {
    std::string_view role;
    bool has_garage = false;
    std::array<float, 3> paint{};  // colour components, nominally 0 to 1
    double x = 0.0, z = 0.0, vx = 0.0, vz = 0.0, speed = 0.0;
    bool two_wheeler = false;
    std::string_view status_text;
    float night_level = 0.0f;
    // The display name of the garage's active car.
    std::function<std::string()> active_car_name;
    // The police description from the car name, the colour (r << 16 | g << 8 | b), the police
    // role, whether the car is not a two-wheeler, and the plate text.
    std::function<DescriptionPairs(std::string_view, std::uint32_t, bool, bool, std::string_view)> police_description;
    std::function<std::string(double, double)> place_name;
};

// The paint as one 0xRRGGBB value: each component clamped to [0, 1], scaled to 255 and rounded.
std::uint32_t pack_paint_colour(const std::array<float, 3>& paint);

VehicleReport describe_player_vehicle(const PlayerVehicleFacts& facts);

}  // namespace dv::world
