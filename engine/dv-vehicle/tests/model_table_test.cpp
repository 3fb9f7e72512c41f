#include "dv-core/embed.hpp"
#include "dv-vehicle/model_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace dv::vehicle {
std::span<const core::EmbeddedFile> embedded_files();
namespace {

enum class Police { None, False, Marked, Unmarked };

struct Row {
    const char* id;
    double W;
    std::array<double, 2> L, wheelZ;
    double r;
    std::optional<double> roofY, wheelInset;
    std::optional<std::string> rear, tuning;
    Police police;
    const char* flags;  // the flags that are true, space separated
    double travel;
    bool has_wheels;
    std::vector<WheelMount> wheels;
};

// The shipped table, row by row.
const Row kRows[] = {
    {"bmw_1", 1.799, {-2.16, 2.159}, {1.31, -1.36}, 0.33, 1.43, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"bmw_3", 1.827, {-2.354, 2.355}, {1.525, -1.326}, 0.335, 1.44, std::nullopt, "sedan", std::nullopt, Police::None, "", 0.0, false, {}},
    {"bmw_3t", 1.827, {-2.354, 2.355}, {1.525, -1.326}, 0.335, 1.45, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"bmw_5t", 1.868, {-2.471, 2.471}, {1.61, -1.365}, 0.345, 1.49, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"bmw_x1", 1.845, {-2.25, 2.25}, {1.39, -1.302}, 0.36, 1.64, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"cupra_born", 1.809, {-2.136, 2.186}, {1.4, -1.366}, 0.35, 1.52, 0.136, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"estate", 1.832, {-2.356, 2.411}, {1.46, -1.326}, 0.334, 1.45, 0.124, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"hatch", 1.789, {-2.12, 2.164}, {1.29, -1.346}, 0.316, 1.45, 0.12, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"kia_niro", 1.825, {-2.21, 2.21}, {1.32, -1.4}, 0.335, 1.54, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"kia_picanto", 1.595, {-1.7975, 1.7975}, {1.118, -1.282}, 0.29, 1.48, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"peugeot_2008", 1.77, {-2.15, 2.15}, {1.29, -1.315}, 0.335, 1.55, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"peugeot_208", 1.745, {-2.0275, 2.0275}, {1.188, -1.353}, 0.32, 1.42, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"police", 1.829, {-2.246, 2.281}, {1.4, -1.386}, 0.33, 1.62, 0.127, "hatch", std::nullopt, Police::Marked, "", 0.0, false, {}},
    {"police_born", 1.809, {-2.136, 2.186}, {1.4, -1.366}, 0.35, 1.52, 0.136, "hatch", std::nullopt, Police::Marked, "", 0.0, false, {}},
    {"police_fast", 1.88, {-2.4745, 2.4745}, {1.635, -1.326}, 0.345, 1.47, std::nullopt, "hatch", std::nullopt, Police::Marked, "", 0.0, false, {}},
    {"police_kuga", 1.883, {-2.307, 2.307}, {1.347, -1.363}, 0.35, 1.64, std::nullopt, "hatch", std::nullopt, Police::Marked, "", 0.0, false, {}},
    {"police_mpv", 1.796, {-2.2095, 2.2095}, {1.294, -1.435}, 0.33, 1.56, std::nullopt, "hatch", std::nullopt, Police::Marked, "", 0.0, false, {}},
    {"police_suv", 1.879, {-2.355, 2.294}, {1.41, -1.355}, 0.37, 1.6, 0.15, "hatch", std::nullopt, Police::Marked, "", 0.0, false, {}},
    {"police_unmarked", 1.88, {-2.4745, 2.4745}, {1.635, -1.326}, 0.345, 1.47, std::nullopt, "hatch", std::nullopt, Police::Unmarked, "", 0.0, false, {}},
    {"police_van", 1.928, {-2.57, 2.57}, {1.62, -1.58}, 0.35, 1.92, std::nullopt, "van", std::nullopt, Police::Marked, "", 0.0, false, {}},
    {"police_x1", 1.845, {-2.25, 2.25}, {1.39, -1.302}, 0.36, 1.64, std::nullopt, "hatch", std::nullopt, Police::Marked, "", 0.0, false, {}},
    {"polo", 1.751, {-2.03, 2.044}, {1.25, -1.314}, 0.31, 1.44, 0.115, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"renault_clio", 1.798, {-2.025, 2.025}, {1.195, -1.388}, 0.31, 1.43, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"sedan", 1.832, {-2.356, 2.411}, {1.46, -1.326}, 0.334, 1.44, 0.124, "sedan", std::nullopt, Police::None, "", 0.0, false, {}},
    {"skoda_enyaq", 1.879, {-2.355, 2.294}, {1.41, -1.355}, 0.37, 1.6, 0.15, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"skoda_octavia", 1.829, {-2.43, 2.259}, {1.35, -1.336}, 0.32, 1.45, 0.144, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"tesla_model3", 1.85, {-2.36, 2.36}, {1.48, -1.395}, 0.34, 1.44, std::nullopt, "sedan", std::nullopt, Police::None, "", 0.0, false, {}},
    {"tesla_modely", 1.921, {-2.375, 2.375}, {1.485, -1.405}, 0.36, 1.62, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"toyota_corolla", 1.79, {-2.325, 2.325}, {1.39, -1.31}, 0.32, 1.46, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"toyota_yaris", 1.745, {-1.97, 1.97}, {1.24, -1.32}, 0.31, 1.49, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"van", 2.0, {-2.6, 2.55}, {1.72, -1.62}, 0.36, 2.2, std::nullopt, "van", std::nullopt, Police::None, "", 0.0, false, {}},
    {"volvo_v60", 1.85, {-2.3805, 2.3805}, {1.521, -1.351}, 0.335, 1.43, std::nullopt, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"vw_golf", 1.789, {-2.12, 2.164}, {1.29, -1.346}, 0.316, 1.45, 0.12, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"vw_golf_variant", 1.789, {-2.469, 2.164}, {1.29, -1.396}, 0.316, 1.45, 0.12, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"vw_passat", 1.832, {-2.356, 2.411}, {1.46, -1.326}, 0.334, 1.44, 0.124, "sedan", std::nullopt, Police::None, "", 0.0, false, {}},
    {"vw_passat_variant", 1.832, {-2.356, 2.411}, {1.46, -1.326}, 0.334, 1.45, 0.124, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"vw_polo", 1.751, {-2.03, 2.044}, {1.25, -1.314}, 0.31, 1.44, 0.115, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"vw_touran", 1.829, {-2.246, 2.281}, {1.4, -1.386}, 0.33, 1.62, 0.127, "hatch", std::nullopt, Police::None, "", 0.0, false, {}},
    {"vw_transporter", 2.0, {-2.6, 2.55}, {1.72, -1.62}, 0.36, 2.2, std::nullopt, "van", std::nullopt, Police::None, "", 0.0, false, {}},
    {"brommer", 0.64, {-1.02, 1.06}, {0.68, -0.65}, 0.31, 1.75, std::nullopt, std::nullopt, std::nullopt, Police::False, "twoWheeler", 0.0, true, {{0, 0.68, 0.31, true}, {0, -0.65, 0.31, false}}},
    {"brommer_sport", 0.64, {-1.02, 1.06}, {0.68, -0.65}, 0.33, 1.75, std::nullopt, std::nullopt, std::nullopt, Police::False, "twoWheeler tuned", 0.0, true, {{0, 0.68, 0.33, true}, {0, -0.65, 0.33, false}}},
    {"brommer_manual", 0.64, {-1.02, 1.06}, {0.68, -0.65}, 0.33, 1.75, std::nullopt, std::nullopt, std::nullopt, Police::False, "twoWheeler manual", 0.0, true, {{0, 0.68, 0.33, true}, {0, -0.65, 0.33, false}}},
    {"bicycle", 0.64, {-1.02, 1.06}, {0.68, -0.65}, 0.35, 1.75, std::nullopt, std::nullopt, std::nullopt, Police::False, "twoWheeler bicycle", 0.0, true, {{0, 0.68, 0.35, true}, {0, -0.65, 0.35, false}}},
    {"police_motor", 0.64, {-1.02, 1.06}, {0.68, -0.65}, 0.31, 1.75, std::nullopt, std::nullopt, std::nullopt, Police::Marked, "twoWheeler", 0.0, true, {{0, 0.68, 0.31, true}, {0, -0.65, 0.31, false}}},
    {"tractor_jd", 2.62, {-2.3, 3.35}, {1.65, -0.95}, 1.0, 3.15, std::nullopt, "tractor", std::nullopt, Police::None, "tractor", 0.0, true, {{0.9, 1.65, 0.68, true}, {-0.9, 1.65, 0.68, true}, {1, -0.95, 1, false}, {-1, -0.95, 1, false}}},
    {"tractor_mf", 2.62, {-2.3, 3.35}, {1.65, -0.95}, 1.0, 3.15, std::nullopt, "tractor", std::nullopt, Police::None, "tractor", 0.0, true, {{0.9, 1.65, 0.68, true}, {-0.9, 1.65, 0.68, true}, {1, -0.95, 1, false}, {-1, -0.95, 1, false}}},
    {"tractor_fendt", 2.62, {-2.3, 3.35}, {1.65, -0.95}, 1.0, 3.15, std::nullopt, "tractor", std::nullopt, Police::None, "tractor", 0.0, true, {{0.9, 1.65, 0.68, true}, {-0.9, 1.65, 0.68, true}, {1, -0.95, 1, false}, {-1, -0.95, 1, false}}},
    {"minitractor", 2.5, {-2.0, 2.0}, {1.5, -1.2}, 0.85, 2.9, std::nullopt, std::nullopt, std::nullopt, Police::None, "tractor harvester", 0.0, true, {{-1, 1.5, 0.6, true}, {-1, -1.2, 0.85, false}, {1, 1.5, 0.6, true}, {1, -1.2, 0.85, false}}},
    {"harvester", 3.4, {-3.3, 4.8}, {2.1, -2.1}, 0.82, 3.8, std::nullopt, std::nullopt, std::nullopt, Police::None, "harvester", 0.0, true, {{-1.5, 2.1, 0.82, true}, {-1.5, -2.1, 0.82, false}, {1.5, 2.1, 0.82, true}, {1.5, -2.1, 0.82, false}}},
    {"formula", 1.95, {-2.0, 2.3}, {1.3, -1.3}, 0.34, 1.2, std::nullopt, std::nullopt, std::nullopt, Police::None, "formula", 0.0, true, {{-0.88, 1.3, 0.34, true}, {0.88, 1.3, 0.34, true}, {-0.88, -1.3, 0.34, false}, {0.88, -1.3, 0.34, false}}},
    {"tow_truck", 2.35, {-3.2, 4.2}, {2.0, -1.95}, 0.45, 2.75, 0.16, "van", std::nullopt, Police::None, "", 0.0, false, {}},
    {"tow_wrecker", 2.45, {-2.2, 2.2}, {2.2, -2.2}, 0.5, 2.9, 0.175, "van", std::nullopt, Police::None, "", 0.0, false, {}},
    {"tow_wrecker_old", 2.45, {-2.2, 2.2}, {2.2, -2.2}, 0.5, 2.9, 0.175, "van", std::nullopt, Police::None, "", 0.0, false, {}},
    {"kestra_880", 1.841, {-2.475, 2.312}, {1.439, -1.439}, 0.347, 1.468, 0.122, "sedan", "sedan", Police::None, "", 0.0, false, {}},
    {"venta_e4", 1.758, {-2.081, 2.162}, {1.329, -1.329}, 0.342, 1.489, 0.138, "hatch", "hatch", Police::None, "", 0.0, false, {}},
    {"haldor_ht7", 1.862, {-2.292, 2.253}, {1.334, -1.334}, 0.368, 1.663, 0.143, "hatch", "suv", Police::None, "", 0.0, false, {}},
    {"norde_vela", 1.828, {-2.32, 2.256}, {1.404, -1.404}, 0.356, 1.591, 0.134, "hatch", "suv", Police::None, "", 0.0, false, {}},
    {"holtmeer_kade", 1.675, {-2.589, 2.359}, {1.584, -1.584}, 0.364, 1.597, 0.133, "pickup", "suv", Police::None, "", 0.0, false, {}},
    {"moran_porta", 1.646, {-2.38, 2.212}, {1.444, -1.444}, 0.312, 1.789, 0.116, "van", "van", Police::None, "", 0.0, false, {}},
    {"valdane_9rs", 1.9365, {-2.2675, 2.2675}, {1.316, -1.316}, 0.3413, 1.297, 0.12, "hatch", "sport", Police::None, "", 0.0, false, {}},
    {"axel_gt8", 1.8524, {-2.371, 2.371}, {1.418, -1.418}, 0.3521, 1.28, 0.12, "hatch", "sport", Police::None, "", 0.0, false, {}},
    {"norde_strada", 1.8345, {-2.213, 2.213}, {1.322, -1.322}, 0.3383, 1.259, 0.12, "hatch", "sport", Police::None, "", 0.0, false, {}},
    {"motocross_125", 0.82, {-1.18, 1.22}, {0.79, -0.76}, 0.37, 1.72, std::nullopt, std::nullopt, std::nullopt, Police::False, "twoWheeler motocross rider tuned", 0.34, true, {{0, 0.79, 0.37, true}, {0, -0.76, 0.37, false}}},
    {"motocross_250", 0.82, {-1.18, 1.22}, {0.79, -0.76}, 0.38, 1.72, std::nullopt, std::nullopt, std::nullopt, Police::False, "twoWheeler motocross rider tuned", 0.38, true, {{0, 0.79, 0.38, true}, {0, -0.76, 0.38, false}}},
    {"motocross_450", 0.82, {-1.18, 1.22}, {0.79, -0.76}, 0.39, 1.72, std::nullopt, std::nullopt, std::nullopt, Police::False, "twoWheeler motocross rider tuned", 0.42, true, {{0, 0.79, 0.39, true}, {0, -0.76, 0.39, false}}},
    {"motocross", 0.82, {-1.18, 1.22}, {0.79, -0.76}, 0.38, 1.72, std::nullopt, std::nullopt, std::nullopt, Police::False, "twoWheeler motocross rider tuned", 0.38, true, {{0, 0.79, 0.38, true}, {0, -0.76, 0.38, false}}},
    {"opa_enduro", 0.86, {-1.02, 1.08}, {0.7, -0.7}, 0.335, 1.72, std::nullopt, std::nullopt, std::nullopt, Police::False, "twoWheeler motocross rider tuned", 0.3, true, {{0, 0.7, 0.335, true}, {0, -0.7, 0.335, false}}},
};

bool has_flag(const Row& r, const std::string& f) {
    std::istringstream in(r.flags);
    std::string w;
    while (in >> w) {
        if (w == f) return true;
    }
    return false;
}

TEST(SpecTable, EveryShippedRow) {
    ASSERT_EQ(std::size(kRows), 67u);
    EXPECT_EQ(vehicle_specs().size(), 67u);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.id);
        ASSERT_TRUE(has_vehicle_spec(row.id));
        const VehicleSpec& s = vehicle_spec(row.id);
        EXPECT_EQ(s.W, row.W);
        EXPECT_EQ(s.L, row.L);
        EXPECT_EQ(s.wheelZ, row.wheelZ);
        EXPECT_EQ(s.r, row.r);
        EXPECT_EQ(s.roofY, row.roofY);
        EXPECT_EQ(s.wheelInset, row.wheelInset);
        EXPECT_EQ(s.rear, row.rear);
        EXPECT_EQ(s.tuning, row.tuning);
        switch (row.police) {
            case Police::None: EXPECT_FALSE(s.police.has_value()); break;
            case Police::False: EXPECT_EQ(s.police, nlohmann::json(false)); break;
            case Police::Marked: EXPECT_EQ(s.police, nlohmann::json("marked")); break;
            case Police::Unmarked: EXPECT_EQ(s.police, nlohmann::json("unmarked")); break;
        }
        EXPECT_EQ(s.is_police(), row.police == Police::Marked || row.police == Police::Unmarked);
        EXPECT_EQ(s.twoWheeler, has_flag(row, "twoWheeler"));
        EXPECT_EQ(s.motocross, has_flag(row, "motocross"));
        EXPECT_EQ(s.rider, has_flag(row, "rider"));
        EXPECT_EQ(s.bicycle, has_flag(row, "bicycle"));
        EXPECT_EQ(s.manual, has_flag(row, "manual"));
        EXPECT_EQ(s.tuned, has_flag(row, "tuned"));
        EXPECT_EQ(s.tractor, has_flag(row, "tractor"));
        EXPECT_EQ(s.harvester, has_flag(row, "harvester"));
        EXPECT_EQ(s.formula, has_flag(row, "formula"));
        EXPECT_EQ(s.suspensionTravel, row.travel);
        EXPECT_FALSE(s.helmet.has_value());
        EXPECT_FALSE(s.passengerSeat);
        EXPECT_EQ(s.wheels_list.has_value(), row.has_wheels);
        if (row.has_wheels) {
            EXPECT_EQ(*s.wheels_list, row.wheels);
        }
    }
}

TEST(SpecTable, ShippedDocumentShape) {
    const auto text = core::embedded_file(embedded_files(), "models.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 10056u);
    std::size_t lines = 0;
    for (std::size_t at = text->find("\r\n"); at != std::string_view::npos; at = text->find("\r\n", at + 2)) ++lines;
    EXPECT_EQ(lines, 67u);
}

TEST(SpecTable, LookupsAndFallback) {
    EXPECT_FALSE(has_vehicle_spec("no_such_car"));
    EXPECT_FALSE(has_vehicle_spec("Hatch"));
    EXPECT_TRUE(has_vehicle_spec("hatch"));
    const VehicleSpec& s = vehicle_spec("no_such_car");
    EXPECT_EQ(s.W, 1.789);
    EXPECT_EQ(s.r, 0.316);
    EXPECT_EQ(&vehicle_spec("Hatch"), &vehicle_spec("hatch"));
    EXPECT_TRUE(is_featured_model("venta_e4"));
    EXPECT_FALSE(is_featured_model("hatch"));
    EXPECT_FALSE(is_featured_model("venta"));
    for (auto id : kFeaturedModels) EXPECT_TRUE(has_vehicle_spec(id)) << id;
}

TEST(SpecTable, WheelLayouts) {
    const auto hatch = vehicle_spec("hatch").wheels();
    ASSERT_EQ(hatch.size(), 4u);
    EXPECT_EQ(hatch[0], (WheelMount{1.789 / 2 - 0.12, 1.29, 0.316, true}));
    EXPECT_NEAR(hatch[0].x, 0.7745, 1e-12);
    EXPECT_EQ(hatch[1], (WheelMount{-(1.789 / 2 - 0.12), 1.29, 0.316, true}));
    EXPECT_EQ(hatch[2], (WheelMount{1.789 / 2 - 0.12, -1.346, 0.316, false}));
    EXPECT_EQ(hatch[3], (WheelMount{-(1.789 / 2 - 0.12), -1.346, 0.316, false}));
    EXPECT_NEAR(vehicle_spec("bmw_1").wheels()[0].x, 0.7395, 1e-12);
    const auto brommer = vehicle_spec("brommer").wheels();
    ASSERT_EQ(brommer.size(), 2u);
    EXPECT_TRUE(brommer[0].steered);
    EXPECT_FALSE(brommer[1].steered);
}

TEST(SpecTable, PoliceValues) {
    VehicleSpec s;
    EXPECT_FALSE(s.is_police());
    const std::pair<nlohmann::json, bool> cases[] = {
        {true, true}, {false, false}, {"marked", true}, {"", false}, {1, false}, {nlohmann::json::array({1}), false},
        {nullptr, false}};
    for (const auto& [v, police] : cases) {
        s.police = v;
        EXPECT_EQ(s.is_police(), police) << v.dump();
    }
    EXPECT_TRUE(vehicle_spec("police_unmarked").is_police());
    EXPECT_FALSE(vehicle_spec("brommer").is_police());
}

TEST(SpecTable, BodyShapes) {
    const BodyShape h = body_shape(vehicle_spec("hatch"), 1300.0);
    EXPECT_DOUBLE_EQ(h.half_width, 1.789 * 0.5 - 0.04);
    const double bottom = 0.316 + 0.2, top = 1.45 - 0.05;
    EXPECT_DOUBLE_EQ(h.half_height, (top - bottom) * 0.5);
    EXPECT_DOUBLE_EQ(h.half_length, (2.164 + 2.12) * 0.5 - 0.05);
    EXPECT_DOUBLE_EQ(h.box_y, (top + bottom) * 0.5);
    EXPECT_DOUBLE_EQ(h.box_z, (-2.12 + 2.164) * 0.5);
    EXPECT_DOUBLE_EQ(h.mass_y, 0.42);
    EXPECT_DOUBLE_EQ(h.mass_z, (1.29 - 1.346) * 0.5);
    // The moments of the coupled block keep their trace and product.
    const double X = 2 * h.half_width, Y = 2 * h.half_height, Z = 2 * h.half_length;
    const double dy = 0.42 - h.box_y, dz = h.mass_z - h.box_z, m = 1300.0;
    const double A = m * dz * dz + m / 12 * (X * X + Z * Z), B = m * dy * dy + m / 12 * (X * X + Y * Y);
    EXPECT_NEAR(h.inertia_yaw + h.inertia_roll, A + B, 1e-9);
    EXPECT_NEAR(h.inertia_yaw * h.inertia_roll, A * B - m * m * dy * dy * dz * dz, 1e-3);
    EXPECT_GT(h.inertia_yaw, h.inertia_roll);
    EXPECT_DOUBLE_EQ(h.inertia_pitch, m * (dy * dy + dz * dz) + m / 12 * (Y * Y + Z * Z));

    VehicleSpec no_roof = vehicle_spec("hatch");
    no_roof.roofY.reset();
    const BodyShape n = body_shape(no_roof, 1000.0);
    EXPECT_DOUBLE_EQ(n.box_y, (1.4 + bottom) * 0.5);
    VehicleSpec low = vehicle_spec("hatch");
    low.roofY = 0.5;
    EXPECT_DOUBLE_EQ(body_shape(low, 1000.0).half_height, 0.25);  // top = r + 0.7
    low.roofY = NAN;
    EXPECT_DOUBLE_EQ(body_shape(low, 1000.0).half_height, 0.25);
}

TEST(SpecParse, FormsDefaultsAndErrors) {
    auto ok = parse_spec_table(R"({"a":{"W":1,"junk":{"x":[1,{"y":2}]},"rear":null},"b":[2,[-1,1],[1,-1],0.3,null,0.1],"a":{"W":3}} )");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->at("a").W, 3.0);  // a later member replaces the earlier one
    const VehicleSpec& b = ok->at("b");
    EXPECT_EQ(b.W, 2.0);
    EXPECT_EQ(b.L, (std::array<double, 2>{-1, 1}));
    EXPECT_FALSE(b.roofY);
    EXPECT_EQ(b.wheelInset, 0.1);
    EXPECT_FALSE(b.twoWheeler);

    const char* bad[] = {
        R"({"a":{"W":1,"W":2}})",
        R"({"a":{"L":[1]}})",
        R"({"a":{"L":[1,2,3]}})",
        R"({"a":{"L":[1,"2"]}})",
        R"({"a":{"twoWheeler":1}})",
        R"({"a":{"W":"1"}})",
        R"({"a":{"wheels":[[0,1,0.3]]}})",
        R"({"a":{"wheels":[[0,1,0.3,1]]}})",
        R"({"a":"hatch"})",
        R"({"a":{}} x)",
        R"([1,2])",
        R"({"a":[1,[0,0],[0,0],0,null,null,null,null,null,false,false,0,false,false,false,false,false,false,false,null,false,null,1]})",
        "",
    };
    for (const char* text : bad) EXPECT_FALSE(parse_spec_table(text)) << text;
    auto type = parse_spec_table(R"({"a":"hatch"})");
    ASSERT_FALSE(type);
    EXPECT_NE(type.error().find("struct VehicleSpec"), std::string::npos);
    auto dup = parse_spec_table(R"({"a":{"W":1,"W":2}})");
    ASSERT_FALSE(dup);
    EXPECT_NE(dup.error().find("W"), std::string::npos);
}

}  // namespace
}  // namespace dv::vehicle
