// Interface texts reach the session as they are sent: command texts, touch settings and the stored
// onboarding record must be read or refused, never crash, and what is read must hold its ranges.
#include "dv-core/json_write.hpp"
#include "dv-session/touch_settings.hpp"
#include "dv-session/ui.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace dv::session;

    if (const auto command = UiCommand::parse(text)) {
        // The kept values are written again as the game would pass them on.
        if (const auto* s = std::get_if<UiCommand::SetSetting>(&command->v)) (void)dv::core::json_text(s->value);
        if (const auto* m = std::get_if<UiCommand::StartMode>(&command->v)) (void)dv::core::json_text(m->opts);
        if (command->tag().empty()) __builtin_trap();
    }

    if (const auto settings = TouchSettings::parse(text)) {
        if (!within(settings->steer_sensitivity, 0.5f, 2.0f) || !within(settings->speed_damping, 0.0f, 1.0f) ||
            !within(settings->auto_centre, 4.0f, 30.0f) || !within(settings->tilt_sensitivity, 0.5f, 2.0f) ||
            !within(settings->tilt_lock_deg, 10.0f, 30.0f) || !within(settings->haptic_strength, 0.0f, 1.0f))
            __builtin_trap();
    }

    const Onboarding onboarding = Onboarding::parse(text);
    // The stored text reads back as the same record.
    if (!(Onboarding::parse(onboarding.text()) == onboarding)) __builtin_trap();
    return 0;
}
