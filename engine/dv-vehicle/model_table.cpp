#include "dv-vehicle/model_table.hpp"

#include "dv-core/embed.hpp"
#include "dv-core/env.hpp"

#include <cmath>
#include <set>
#include <span>
#include <stdexcept>

namespace dv::vehicle {

std::span<const core::EmbeddedFile> embedded_files();

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 22> kKeys = {
    "W", "L", "wheelZ", "r", "roofY", "wheelInset", "rear", "tuning", "police", "twoWheeler", "motocross",
    "suspensionTravel", "rider", "bicycle", "manual", "tuned", "tractor", "harvester", "formula", "helmet",
    "passengerSeat", "wheels"};

std::string type_name(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "number " + v.dump();
    }
}

Result<double> as_number(const json& v, std::string_view key) {
    if (!v.is_number()) return fail("invalid type: " + type_name(v) + ", expected f64 for `" + std::string(key) + "`");
    return v.get<double>();
}

Result<bool> as_bool(const json& v, std::string_view key) {
    if (!v.is_boolean()) return fail("invalid type: " + type_name(v) + ", expected a boolean for `" + std::string(key) + "`");
    return v.get<bool>();
}

Result<std::array<double, 2>> as_pair(const json& v, std::string_view key) {
    if (!v.is_array() || v.size() != 2) return fail("invalid value for `" + std::string(key) + "`, expected an array of 2 numbers");
    std::array<double, 2> out{};
    for (std::size_t i = 0; i < 2; ++i) {
        auto n = as_number(v[i], key);
        if (!n) return fail(n.error());
        out[i] = *n;
    }
    return out;
}

Result<std::string> as_text(const json& v, std::string_view key) {
    if (!v.is_string()) return fail("invalid type: " + type_name(v) + ", expected a string for `" + std::string(key) + "`");
    return v.get<std::string>();
}

// Fills the field at `index` of the declaration order.
std::optional<std::string> set_field(VehicleSpec& s, std::size_t index, const json& v) {
    const std::string_view key = kKeys[index];
    auto number = [&](double& out) -> std::optional<std::string> {
        auto n = as_number(v, key);
        if (!n) return n.error();
        out = *n;
        return std::nullopt;
    };
    auto flag = [&](bool& out) -> std::optional<std::string> {
        auto b = as_bool(v, key);
        if (!b) return b.error();
        out = *b;
        return std::nullopt;
    };
    auto opt_number = [&](std::optional<double>& out) -> std::optional<std::string> {
        if (v.is_null()) return out.reset(), std::nullopt;
        double d = 0.0;
        if (auto e = number(d)) return e;
        out = d;
        return std::nullopt;
    };
    auto opt_text = [&](std::optional<std::string>& out) -> std::optional<std::string> {
        if (v.is_null()) return out.reset(), std::nullopt;
        auto t = as_text(v, key);
        if (!t) return t.error();
        out = *t;
        return std::nullopt;
    };
    auto pair = [&](std::array<double, 2>& out) -> std::optional<std::string> {
        auto p = as_pair(v, key);
        if (!p) return p.error();
        out = *p;
        return std::nullopt;
    };
    switch (index) {
        case 0: return number(s.W);
        case 1: return pair(s.L);
        case 2: return pair(s.wheelZ);
        case 3: return number(s.r);
        case 4: return opt_number(s.roofY);
        case 5: return opt_number(s.wheelInset);
        case 6: return opt_text(s.rear);
        case 7: return opt_text(s.tuning);
        case 8:
            if (v.is_null()) {
                s.police.reset();
            } else {
                s.police = v;
            }
            return std::nullopt;
        case 9: return flag(s.twoWheeler);
        case 10: return flag(s.motocross);
        case 11: return number(s.suspensionTravel);
        case 12: return flag(s.rider);
        case 13: return flag(s.bicycle);
        case 14: return flag(s.manual);
        case 15: return flag(s.tuned);
        case 16: return flag(s.tractor);
        case 17: return flag(s.harvester);
        case 18: return flag(s.formula);
        case 19:
            if (v.is_null()) {
                s.helmet.reset();
                return std::nullopt;
            } else {
                bool b = false;
                if (auto e = flag(b)) return e;
                s.helmet = b;
                return std::nullopt;
            }
        case 20: return flag(s.passengerSeat);
        case 21: {
            if (v.is_null()) {
                s.wheels_list.reset();
                return std::nullopt;
            }
            if (!v.is_array()) return "invalid type: " + type_name(v) + ", expected a sequence for `wheels`";
            std::vector<WheelMount> list;
            for (const json& w : v) {
                if (!w.is_array() || w.size() != 4) return std::string("invalid wheel in `wheels`, expected [x, z, radius, steered]");
                WheelMount m;
                auto x = as_number(w[0], key), z = as_number(w[1], key), r = as_number(w[2], key);
                auto st = as_bool(w[3], key);
                if (!x) return x.error();
                if (!z) return z.error();
                if (!r) return r.error();
                if (!st) return st.error();
                list.push_back(WheelMount{*x, *z, *r, *st});
            }
            s.wheels_list = std::move(list);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

Result<VehicleSpec> read_spec(const json& v) {
    VehicleSpec s;
    if (v.is_object()) {
        for (const auto& [key, value] : v.items()) {
            for (std::size_t i = 0; i < kKeys.size(); ++i) {
                if (key == kKeys[i]) {
                    if (auto e = set_field(s, i, value)) return fail(*e);
                    break;
                }
            }
        }
        return s;
    }
    if (v.is_array()) {
        if (v.size() > kKeys.size()) return fail("invalid length " + std::to_string(v.size()) + ", expected struct VehicleSpec with 22 elements");
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (auto e = set_field(s, i, v[i])) return fail(*e);
        }
        return s;
    }
    return fail("invalid type: " + type_name(v) + ", expected struct VehicleSpec");
}

}  // namespace

bool VehicleSpec::is_police() const {
    if (!police) return false;
    if (police->is_boolean()) return police->get<bool>();
    if (police->is_string()) return !police->get_ref<const std::string&>().empty();
    return false;
}

std::vector<WheelMount> VehicleSpec::wheels() const {
    if (wheels_list) return *wheels_list;
    const double inset = wheelInset.value_or(0.16);
    const double x = W / 2.0 - inset;
    return {WheelMount{x, wheelZ[0], r, true}, WheelMount{-x, wheelZ[0], r, true},
            WheelMount{x, wheelZ[1], r, false}, WheelMount{-x, wheelZ[1], r, false}};
}

Result<SpecTable> parse_spec_table(std::string_view text) {
    // Keys repeated inside one spec are an error; the JSON reader would keep the last silently.
    std::vector<std::set<std::string>> open;
    std::optional<std::string> repeated;
    auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            open.emplace_back();
        } else if (event == json::parse_event_t::object_end) {
            open.pop_back();
        } else if (event == json::parse_event_t::key && depth == 2 && !open.empty()) {
            const std::string& k = parsed.get_ref<const std::string&>();
            if (!open.back().insert(k).second && !repeated) repeated = k;
        }
        return true;
    };
    json doc;
    try {
        doc = json::parse(text.begin(), text.end(), watch);
    } catch (const json::exception& e) {
        return fail(e.what());
    }
    if (repeated) return fail("duplicate field `" + *repeated + "`");
    if (!doc.is_object()) return fail("invalid type: " + type_name(doc) + ", expected a map");
    SpecTable table;
    for (const auto& [id, value] : doc.items()) {
        auto spec = read_spec(value);
        if (!spec) return fail(spec.error());
        table.insert_or_assign(id, std::move(*spec));
    }
    return table;
}

const SpecTable& spec_table() {
    static const SpecTable table = [] {
        const auto text = core::embedded_file(embedded_files(), "models.json");
        if (!text) throw std::runtime_error("data/specs.json: not compiled in");
        auto parsed = parse_spec_table(*text);
        if (!parsed) throw std::runtime_error("data/specs.json: " + parsed.error());
        return std::move(*parsed);
    }();
    return table;
}

const VehicleSpec& vehicle_spec(std::string_view model_id) {
    const SpecTable& t = spec_table();
    if (auto it = t.find(std::string(model_id)); it != t.end()) return it->second;
    if (auto it = t.find("hatch"); it != t.end()) return it->second;
    throw std::runtime_error("hatch spec");
}

bool has_vehicle_spec(std::string_view model_id) { return spec_table().contains(std::string(model_id)); }
const SpecTable& vehicle_specs() { return spec_table(); }

bool is_featured_model(std::string_view model_id) {
    for (std::string_view f : kFeaturedModels) {
        if (f == model_id) return true;
    }
    return false;
}

BodyShape body_shape(const VehicleSpec& s, double m) {
    BodyShape b;
    b.half_width = s.W * 0.5 - 0.04;
    const double bottom = s.r + 0.2;
    double top = s.roofY ? *s.roofY - 0.05 : 1.4;
    // fmax also picks bottom + 0.5 when top is not a number.
    top = std::fmax(top, bottom + 0.5);
    b.half_height = (top - bottom) * 0.5;
    b.half_length = (s.L[1] - s.L[0]) * 0.5 - 0.05;
    b.box_x = 0.0;
    b.box_y = (top + bottom) * 0.5;
    b.box_z = (s.L[0] + s.L[1]) * 0.5;
    b.mass_x = 0.0;
    b.mass_y = 0.42;
    b.mass_z = (s.wheelZ[0] + s.wheelZ[1]) * 0.5;
    const double X = 2.0 * b.half_width, Y = 2.0 * b.half_height, Z = 2.0 * b.half_length;
    const double dy = 0.42 - b.box_y, dz = b.mass_z - b.box_z;
    b.inertia_pitch = m * (dy * dy + dz * dz) + m / 12.0 * (Y * Y + Z * Z);
    const double A = m * dz * dz + m / 12.0 * (X * X + Z * Z);
    const double B = m * dy * dy + m / 12.0 * (X * X + Y * Y);
    const double P = m * dy * dz;
    const double mean = (A + B) / 2.0, half = (A - B) / 2.0, root = std::sqrt(P * P + half * half);
    b.inertia_yaw = A >= B ? mean + root : mean - root;
    b.inertia_roll = A >= B ? mean - root : mean + root;
    return b;
}

bool water_sweep_debug() {
    static const bool on = core::env_switch("WATER_SWEEP_DEBUG").has_value();
    return on;
}

}  // namespace dv::vehicle
