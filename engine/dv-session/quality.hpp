#pragma once
// The session's graphics quality as a small named machine: the name the interface asked for, a
// power mode that can cut it to the lowest level, and a temporary override while pipelines warm up.
// It never touches the renderer; callers apply the level it reports.
#include "dv-core/fsm.hpp"
#include "dv-core/json_write.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace dv::session {

// The four levels the machine's state is always named after.
enum class QualityTier : std::uint8_t { Laag = 0, Midden = 1, Hoog = 2, Ultra = 3 };
const char* fsm_state_name(QualityTier tier);

struct QualityLevel {
    // Exact, case-sensitive; every name it does not know (the empty one too) is level 2.
    static std::uint8_t from_name(std::string_view name);
    // "laag", "midden", "hoog", "ultra"; levels above 3 read as 3.
    static const char* name(std::uint8_t level);
    // One level below the level of `name`, by its canonical name; "laag" stays "laag".
    static const char* step_down(std::string_view name);
};

inline constexpr std::uint8_t kNoOverride = 255;

struct QualityMachine {
    std::string name;  // as last set; any text
    core::Fsm<QualityTier> fsm;
    std::uint8_t override_level = kNoOverride;  // warm-up probe 0..3
    std::uint8_t power_mode = 0;                // 0..3

    explicit QualityMachine(std::string_view start_name);

    // The override, else 0 under a power cut (mode 2 or more), else the level of the name.
    std::uint8_t effective_level() const;
    // What callers hand the renderer after a change: the level without the warm-up override.
    std::uint8_t base_level() const;

    // Each returns whether its stored value changed; a change of effective level name is recorded.
    bool set(std::string_view new_name, double now);
    // Steps the stored name down one level and returns it.
    const std::string& memory_warning(double now);
    bool set_power(std::uint8_t mode, double now);
    void set_override(std::uint8_t level, double now);

    core::Json status_json() const;

private:
    void record(const char* why, double now);
};

}  // namespace dv::session
