#pragma once
// The 54 fixed kinds of points of interest (street furniture, playground equipment, signs ...):
// their names, compiled-in impact properties and footprint boxes.
#include <array>
#include <cstdint>
#include <string_view>

namespace dv::data {

// A kind code 0 to 53; kNoKind for an unknown name.
using FurnitureKind = std::uint8_t;
inline constexpr FurnitureKind kNoKind = 255;
inline constexpr std::size_t kFurnitureKindCount = 54;

enum class KindCategory : std::uint8_t { Pole, Barrier, Furniture, Flexible, Block, Shelter, Frame, Flat };

struct KindSpec {
    float break_speed = 0.0f;  // m/s; 1e9 never breaks
    float first_stage = 0.0f;  // m/s; 0 = none
    float speed_loss = 0.0f;
    float damage = 0.0f;
    float draw_distance = 0.0f;
    KindCategory category = KindCategory::Pole;
    std::uint8_t sound = 0;
};

struct Footprint {
    std::array<std::array<float, 4>, 3> boxes{};  // centre x, centre z, half x, half z
    std::uint8_t count = 0;
};

FurnitureKind poi_kind_from_name(std::string_view name);
std::string_view furniture_kind_name(FurnitureKind kind);
KindSpec poi_class_spec(FurnitureKind kind);
bool poi_class_is_surface(FurnitureKind kind);
bool poi_class_is_sturdy(FurnitureKind kind);
Footprint poi_class_box(FurnitureKind kind, float width, float depth);

}  // namespace dv::data
