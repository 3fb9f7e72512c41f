#include "dv-session/quality.hpp"

#include <algorithm>

namespace dv::session {

namespace {
constexpr const char* kLevelNames[] = {"laag", "midden", "hoog", "ultra"};
// From this power mode on the quality is cut to the lowest level.
constexpr std::uint8_t kPowerCutMode = 2;
constexpr std::uint8_t kMaxPowerMode = 3;
constexpr std::uint8_t kTopLevel = 3;

QualityTier tier_of(std::uint8_t level) { return static_cast<QualityTier>(std::min(level, kTopLevel)); }
}  // namespace

const char* fsm_state_name(QualityTier tier) { return QualityLevel::name(static_cast<std::uint8_t>(tier)); }

std::uint8_t QualityLevel::from_name(std::string_view name) {
    if (name == "laag" || name == "low") return 0;
    if (name == "midden" || name == "medium") return 1;
    if (name == "ultra" || name == "max") return 3;
    return 2;
}

const char* QualityLevel::name(std::uint8_t level) { return kLevelNames[std::min(level, kTopLevel)]; }

const char* QualityLevel::step_down(std::string_view name) {
    const std::uint8_t level = from_name(name);
    return QualityLevel::name(level == 0 ? 0 : level - 1);
}

QualityMachine::QualityMachine(std::string_view start_name)
    : name(start_name), fsm("quality", tier_of(QualityLevel::from_name(start_name))) {}

std::uint8_t QualityMachine::effective_level() const {
    if (override_level != kNoOverride) return std::min(override_level, kTopLevel);
    return base_level();
}

std::uint8_t QualityMachine::base_level() const {
    return power_mode >= kPowerCutMode ? 0 : QualityLevel::from_name(name);
}

void QualityMachine::record(const char* why, double now) { fsm.go(tier_of(effective_level()), why, now); }

bool QualityMachine::set(std::string_view new_name, double now) {
    if (new_name == name) return false;
    name = new_name;
    record("setting", now);
    return true;
}

const std::string& QualityMachine::memory_warning(double now) {
    name = QualityLevel::step_down(name);
    record("memory warning", now);
    return name;
}

bool QualityMachine::set_power(std::uint8_t mode, double now) {
    mode = std::min(mode, kMaxPowerMode);
    if (mode == power_mode) return false;
    power_mode = mode;
    record("power cut", now);
    return true;
}

void QualityMachine::set_override(std::uint8_t level, double now) {
    override_level = level;
    record("warm-up", now);
}

core::Json QualityMachine::status_json() const {
    core::Json out = fsm.status_json();
    out["base"] = power_mode >= kPowerCutMode ? std::string("laag") : name.empty() ? std::string("hoog") : name;
    out["cut"] = power_mode;
    if (override_level != kNoOverride) out["warm"] = QualityLevel::name(override_level);
    return out;
}

}  // namespace dv::session
