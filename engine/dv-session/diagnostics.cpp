#include "dv-session/diagnostics.hpp"

#include "dv-core/json_write.hpp"
#include "dv-core/num.hpp"

#include <algorithm>
#include <cmath>

namespace dv::session {

namespace {
// The game steps its simulation at a fixed 60 Hz.
constexpr float kSimStep = 1.0f / 60.0f;
}  // namespace

std::string diag_json(const DiagFigures& f) {
    core::Json doc = core::Json::object();
    doc["inFlight"] = sat_sub(f.frames_submitted, std::max(f.frames_acked, f.gpu_completion));
    doc["maxInFlight"] = f.max_in_flight;
    doc["throttled"] = f.throttled_frames;
    // Tenths of a millisecond, halves away from zero, kept an f32 figure.
    doc["gpuMs"] = core::json_f32(std::round(f.gpu_ms * 10.0f) / 10.0f);
    doc["alpha"] = core::json_f32(std::clamp(f.sim_leftover_s / kSimStep, 0.0f, 1.0f));
    doc["stepsHist"] = f.steps_hist;
    doc["quality"] = f.quality;
    doc["deviceLost"] = f.device_lost;
    doc["format"] = f.format;
    doc["display"] = f.display;
    doc["size"] = {f.width, f.height};
    return core::json_text(doc);
}

}  // namespace dv::session
