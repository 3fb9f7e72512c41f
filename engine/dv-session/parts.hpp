#pragma once
// The least of the session's owned parts whose own libraries are not in this build yet: the effect
// layers, the look field, street flavour and crop streaming, and the street furniture records that
// pass through the session. Each keeps only what the session itself reads or writes.
#include "dv-core/json_write.hpp"
#include "dv-data/furniture.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dv::session {

// One placed street furniture item, as the furniture document forms it.
using FurnitureItem = data::FurnitureRecord;

// Item positions in the list by 8 m cell (x, z): an item is entered in every cell that the square
// of its largest shape extent (at least 0.3 m) touches.
using FurnitureCells = std::map<std::pair<std::int32_t, std::int32_t>, std::vector<std::uint32_t>>;
FurnitureCells furniture_cell_index(const std::vector<FurnitureItem>& items);
// The draw order of the items, as the furniture renderer takes it.
std::vector<std::uint32_t> furniture_render_index(const std::vector<FurnitureItem>& items);

// Squared horizontal distance from (x, z) to a chunk cell (min x, min z, max x, max z); 0 inside.
double cell_distance_sq(const std::array<double, 4>& cell, double x, double z);

// Input of the lamp fill; opaque to the session, handed through.
struct LampFillInput {
    std::vector<std::array<double, 2>> road_points;
};

// What a flavour run hands over for the lamp fill and its installs.
struct LampPayload {
    std::vector<FurnitureItem> items;
    std::optional<core::Json> street_life;
    std::optional<LampFillInput> lamp_fill;
    FurnitureCells cell_index;
    std::vector<std::uint32_t> render_index;
};

// The renderer's effect layers: street furniture, facades, pipes, coloured solids and particles.
struct FxLayers {
    std::array<float, 3> props_density{1.0f, 1.0f, 1.0f};
    std::shared_ptr<const std::vector<FurnitureItem>> furniture;
    std::vector<float> furniture_heights;
    std::vector<std::uint32_t> furniture_index;

    void set_props_density(float a, float b, float c) { props_density = {a, b, c}; }
};

// Blending of region looks around the camera.
struct LookField {
    std::string region;
    float blend = 0.0f;
};

// Street flavour streaming state (national mode only).
struct FlavourState {
    bool phone = false;
    bool bikes = true;
    std::uint64_t runs = 0;
};

// Crop field streaming state (national mode only).
struct CropState {
    std::uint64_t runs = 0;
};

// Crop field overlay shared with the renderer.
struct FarmOverlay {
    std::vector<std::array<double, 4>> fields;  // min x, min z, max x, max z
};

// What a texture decode worker gets: a shared result table, a work list and an optional byte cap.
struct DecodeContext {
    std::shared_ptr<std::vector<std::string>> results = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> work = std::make_shared<std::vector<std::string>>();
    std::optional<std::uint64_t> byte_cap;
};

}  // namespace dv::session
