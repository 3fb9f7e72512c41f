#pragma once
// The vehicle model table: outer dimensions, axle and wheel layout, roof height, body style and
// class flags of every model, from the compiled-in model table (data/models.json). The table is built
// once per process on first use and never changes afterwards.
#include "dv-core/result.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dv::vehicle {

struct WheelMount {
    double x = 0.0;  // lateral offset
    double z = 0.0;  // longitudinal offset, front positive
    double radius = 0.0;
    bool steered = false;
    friend bool operator==(const WheelMount&, const WheelMount&) = default;
};

// Field order is the element order of a spec's array form.
struct VehicleSpec {
    double W = 0.0;                       // overall width
    std::array<double, 2> L{};            // body ends along z: rear (negative), front
    std::array<double, 2> wheelZ{};       // axle positions: front, rear
    double r = 0.0;                       // wheel radius
    std::optional<double> roofY;          // roof height above the ground
    std::optional<double> wheelInset;     // body side to wheel centre; 0.16 when absent
    std::optional<std::string> rear;      // "hatch", "sedan", "van", "tractor", "pickup"
    std::optional<std::string> tuning;    // handling class of a featured model
    std::optional<nlohmann::json> police; // "marked", "unmarked" or false
    bool twoWheeler = false;
    bool motocross = false;
    double suspensionTravel = 0.0;
    bool rider = false;
    bool bicycle = false;
    bool manual = false;
    bool tuned = false;
    bool tractor = false;
    bool harvester = false;
    bool formula = false;
    std::optional<bool> helmet;
    bool passengerSeat = false;
    std::optional<std::vector<WheelMount>> wheels_list;  // key "wheels"

    // True for the value true or a non-empty text.
    bool is_police() const;
    // The explicit wheel list, or four wheels from the axles; the front axle steers.
    std::vector<WheelMount> wheels() const;
};

using SpecTable = std::unordered_map<std::string, VehicleSpec>;

// Parses a model table document; the error text follows "data/specs.json: ", the name the engine
// gives the table in its failure texts.
Result<SpecTable> parse_spec_table(std::string_view text);

// The compiled-in table; built on the first call. A malformed document ends the program.
const SpecTable& spec_table();
// The spec of the id, else the "hatch" spec; without "hatch" the program ends ("hatch spec").
const VehicleSpec& vehicle_spec(std::string_view model_id);
bool has_vehicle_spec(std::string_view model_id);
const SpecTable& vehicle_specs();
bool is_featured_model(std::string_view model_id);
inline constexpr std::array<std::string_view, 9> kFeaturedModels = {
    "venta_e4", "kestra_880", "haldor_ht7", "norde_vela", "holtmeer_kade",
    "moran_porta", "valdane_9rs", "axel_gt8", "norde_strada"};

struct BodyShape {
    double half_width = 0.0, half_height = 0.0, half_length = 0.0;
    double box_x = 0.0, box_y = 0.0, box_z = 0.0;
    double mass_x = 0.0, mass_y = 0.0, mass_z = 0.0;
    double inertia_pitch = 0.0, inertia_yaw = 0.0, inertia_roll = 0.0;
};

BodyShape body_shape(const VehicleSpec& spec, double mass);

// WATER_SWEEP_DEBUG: on when the variable exists, whatever its value; read once.
bool water_sweep_debug();

}  // namespace dv::vehicle
