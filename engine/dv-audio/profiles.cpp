#include "dv-audio/profiles.hpp"

#include <algorithm>
#include <utility>

namespace dv::audio {

namespace {

using Row = std::pair<std::string_view, std::uint16_t>;

// Sorted by byte order of the model id.
constexpr auto kModelProfiles = [] {
    std::array<Row, 92> rows = {{
        {"kia_picanto", 0}, {"moran_polder", 0}, {"peugeot_208", 0}, {"polo_a", 0}, {"polo_b", 0},
        {"renault_clio", 0}, {"rival_12_moran_ks", 0}, {"rival_15_venta_6", 0}, {"toyota_yaris", 0},
        {"venta_e4", 0}, {"venta_v5", 0}, {"vw_polo", 0},
        {"averdam_620gt", 1}, {"axel_18_roadster", 1}, {"axel_28_coupe", 1}, {"brennik_b16", 1},
        {"brennik_b18", 1}, {"brennik_br", 1}, {"brennik_br4", 1}, {"cupra_born", 1}, {"holtmeer_l14", 1},
        {"holtmeer_l18", 1}, {"holtmeer_l20", 1}, {"holtmeer_m8", 1}, {"kia_niro", 1}, {"peugeot_2008", 1},
        {"rival_05_venta_8", 1}, {"rival_06_axel_v", 1}, {"rival_08_axel_k", 1}, {"rival_09_moran_wt", 1},
        {"rival_10_kestra_660", 1}, {"tarvik_t4", 1}, {"rezevav_170", 1}, {"rezevav_190rs", 1},
        {"venta_v5_rallye", 1}, {"venta_v5_sprint", 1},
        {"averdam_360", 2}, {"bmw_1", 2}, {"bmw_3", 2}, {"bmw_x1", 2}, {"haldor_ht7", 2}, {"kestra_460", 2},
        {"kestra_880", 2}, {"moran_kaap", 2}, {"norde_vela", 2}, {"rival_13_venta_7", 2},
        {"rival_14_kestra_470", 2}, {"skoda_enyaq", 2}, {"skoda_octavia", 2}, {"toyota_corolla", 2},
        {"volvo_v60", 2}, {"vw_golf", 2}, {"vw_golf_variant", 2}, {"vw_passat_variant", 2},
        {"averdam_340", 3}, {"bmw_3t", 3}, {"holtmeer_kade", 3}, {"maasveld_mp", 3}, {"rival_07_haldor_hw", 3},
        {"tesla_modely", 3}, {"rezevav_270", 3}, {"vw_passat", 3}, {"vw_touran", 3},
        {"moran_porta", 4}, {"rival_11_haldor_hv", 4}, {"tow_truck", 4}, {"tow_wrecker", 4},
        {"tow_wrecker_old", 4}, {"vw_transporter", 4},
        {"averdam_740", 6},
        {"kestra_lumen4", 7}, {"norde_stroom", 7}, {"rival_04_venta_9", 7}, {"tesla_model3", 7}, {"venta_e2", 7},
        {"venta_e5_volt", 7},
        {"averdam_720gt_i", 8}, {"averdam_770s", 8}, {"norde_grand8", 8}, {"norde_zenit", 8}, {"norde_zero", 8},
        {"rhenmark_700", 8}, {"rival_02_valdane_8", 8}, {"rival_03_valdane_6", 8},
        {"averdam_590", 9}, {"averdam_650gt", 9}, {"averdam_680s", 9}, {"bmw_5t", 9}, {"kestra_680s", 9},
        {"moran_lanta_r", 9}, {"rhenmark_900", 9}, {"rival_01_axel_r", 9},
    }};
    std::sort(rows.begin(), rows.end());
    return rows;
}();

struct Special {
    std::string_view id;
    std::uint16_t profile;
};

constexpr Special kSpecial[] = {
    {"van", 4}, {"police_van", 4}, {"polo", 0}, {"hatch", 1}, {"police_kuga", 1}, {"police_unmarked", 1},
    {"sedan", 2}, {"estate", 2}, {"police", 2}, {"police_x1", 2}, {"police_mpv", 2}, {"diesel", 3},
    {"harvester", 5}, {"tractor_jd", 5}, {"tractor_mf", 5}, {"tractor_fendt", 5}, {"police_fast", 6},
    {"police_merlo", 6}, {"police_suv", 7}, {"police_born", 7}, {"axel_gt8", 8}, {"valdane_9rs", 8},
    {"norde_strada", 8}, {"brommer", 10}, {"opa_enduro", 10}, {"brommer_sport", 10}, {"brommer_manual", 10},
    {"motocross_125", 10}, {"motocross_250", 10}, {"motocross_450", 10},
};

constexpr std::string_view kSpecKeys[] = {
    "W", "L", "wheelZ", "r", "roofY", "wheelInset", "rear", "tuning", "police", "twoWheeler", "motocross",
    "suspensionTravel", "rider", "bicycle", "manual", "tuned", "tractor", "harvester", "formula", "helmet",
    "passengerSeat", "wheels",
};

}  // namespace

std::optional<std::uint16_t> parse_engine_profile(std::string_view id) {
    for (const Special& s : kSpecial) {
        if (s.id == id) return s.profile;
    }
    if (id.starts_with("tractor")) return kProfileTractor;
    const auto it = std::lower_bound(kModelProfiles.begin(), kModelProfiles.end(), id,
                                     [](const Row& r, std::string_view k) { return r.first < k; });
    if (it != kModelProfiles.end() && it->first == id) return it->second;
    return std::nullopt;
}

std::uint16_t engine_profile_index(std::string_view id) { return parse_engine_profile(id).value_or(2); }

const EngineProfile& engine_profile(std::size_t index) { return ENGINE_PROFILES[std::min<std::size_t>(index, 10)]; }

bool model_has_engine(std::string_view id) { return id != "bicycle"; }

std::optional<std::size_t> vehicle_spec_field_of_key(std::string_view key) {
    for (std::size_t i = 0; i < std::size(kSpecKeys); ++i) {
        if (kSpecKeys[i] == key) return i;
    }
    return std::nullopt;
}

std::array<ExhaustPoint, 2> exhaust_outlets(double width, double wheel_radius, double rear_z) {
    const auto x = static_cast<float>(std::clamp(0.3 * width, 0.25, 0.55));
    const auto y = static_cast<float>(std::clamp(0.95 * wheel_radius, 0.24, 0.34));
    const auto z = static_cast<float>(rear_z + 0.03);
    return {{{-x, y, z}, {x, y, z}}};
}

}  // namespace dv::audio
