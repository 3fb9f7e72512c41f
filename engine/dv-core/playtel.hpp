#pragma once
// Play telemetry: where and how play goes wrong, summarised for the interface. Per-cell driving
// statistics on a ~500 m grid, stuck episodes, counted events ("hitch", "asset", "oom"), the
// process-wide list of failed download paths and the process-wide record of the last internal
// failure. Nothing near the private point is recorded, and texts are reduced to fixed character
// sets before they are stored.
#include "dv-core/frame.hpp"
#include "dv-core/json_write.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::core {

enum class StuckKind : std::uint8_t {
    NoProgress,
    Wedged,
    RampStall,
    UnderGround,
    UnderWater,
    OutOfWorld,
    Reset,
    Rescued,
    Recovered,
};
const char* stuck_kind_name(StuckKind kind);
// Vehicle classes: car suv van sport bike moto farm police boat. Mode classes: free race chase mission.
const char* vehicle_class_name(std::uint8_t vehicle_class);
const char* mode_class_name(std::uint8_t mode_class);
// "lt20", "20", "30" or "45".
const char* fps_bucket(float fps);

// What the game hands over each frame.
struct PlayFrame {
    const char* surface = "asphalt";  // static text
    std::string_view road_label;
    double x = 0.0, z = 0.0;
    float fps = 0.0f;
    float speed = 0.0f;  // signed m/s
    float throttle = 0.0f, brake = 0.0f, slope = 0.0f;
    float depth_below_ground = 0.0f, depth_below_water = 0.0f;
    bool out_of_world = false, contact = false, skip = false;
    bool cell_valid = false;
    std::int32_t cx = 0, cz = 0;
    std::uint8_t vehicle_class = 0, mode_class = 0;
};

struct StuckReport {
    StuckKind kind;
    float seconds;
};

// Reports each kind once until two seconds of healthy driving re-arm them all.
struct StuckDetector {
    std::array<float, 6> t{};
    std::uint8_t fired = 0;

    std::optional<StuckReport> step(const PlayFrame& frame, float dt);
};

struct CellKey {
    std::int32_t cx = 0, cz = 0;
    std::uint8_t vehicle_class = 0, mode_class = 0;
    bool operator==(const CellKey&) const = default;
};

struct CellStats {
    CellKey key;
    float s = 0, d = 0, l = 0, w = 0;
    std::uint16_t h = 0, st = 0;
};

struct StuckRecord {
    std::string road_label;
    const char* surface = "";
    const char* fps_bucket = "";
    std::int32_t cx = 0, cz = 0;
    float seconds = 0;
    std::uint8_t mode_class = 0;
    StuckKind kind = StuckKind::NoProgress;
    std::uint8_t vehicle_class = 0;
};

struct EventCount {
    std::string detail;
    const char* name = "";
    std::uint32_t count = 0;
    float largest = 0;
};

class Playtel {
public:
    Playtel();

    bool enabled() const { return enabled_; }
    // Off discards everything but the private point.
    void set_enabled(bool on);
    void set_private_point(double x, double z);
    // The game sets this when the player travels while telemetry is on.
    void set_travel_pending() { travel_pending_ = true; }

    // `idle_timer` is the game's own idle timer.
    void accumulate(float dt, float speed, float throttle, float brake, float steering, float& idle_timer);
    void tick(const PlayFrame& frame);
    void note_hitch(std::uint64_t hitch_id, float interval_ms, std::string_view detail);
    // The game's hitch step: the frame timer's last hitch, counted when its interval exceeds 100 ms.
    void note_frame_hitch(const std::optional<HitchRecord>& hitch);
    void note_resets(std::uint32_t resets, std::uint32_t rescues, std::uint32_t recoveries, const PlayFrame& frame);
    void count_event(const char* name, std::string_view detail, float value);
    std::optional<Json> take_report(bool force);

private:
    void flush_cell();
    void record_stuck(StuckKind kind, float seconds, const PlayFrame& frame);
    bool near_private(double x, double z) const;

    std::optional<std::array<double, 2>> private_point_;
    std::vector<CellStats> cells_;
    std::vector<StuckRecord> stuck_;
    std::vector<EventCount> events_;
    std::uint64_t last_hitch_id_ = 0;
    std::uint32_t resets_ = 0, rescues_ = 0, recoveries_ = 0;
    std::optional<CellKey> current_;
    float s_ = 0, d_ = 0, l_ = 0, w_ = 0;
    std::uint16_t h_ = 0, st_ = 0;
    std::uint32_t dropped_ = 0;
    std::uint32_t stuck_this_run_ = 0;
    StuckDetector detector_;
    float tick_time_ = 0, report_timer_ = 0;
    bool enabled_ = false, in_private_ = false, travel_pending_ = false;
};

// The game's frame-rate smoothing (dt in seconds).
float playtel_smooth_fps(float smoothed, float dt);
// The detail of a "hitch" event: "idle", the slowest job, or the lower-case worst phase.
std::string hitch_detail(const HitchRecord& hitch);

// The game's "setSetting" keys of telemetry ("telemetry.on", "telemetry.flush",
// "telemetry.private"); false for any other key.
bool playtel_setting(Playtel& playtel, std::string_view key, const Json& value, bool& flush_requested);

// Failed downloads, from any thread; at most 16 wait.
void note_failed_asset(std::string_view url);
void drain_failed_assets(std::vector<std::string>& out);
std::string asset_path_of_url(std::string_view url);
// Lower-case identifier of at most 16 characters from a-z, 0-9 and _.
std::string lower_ident(std::string_view text);

struct PanicRecord {
    std::string sig;
    std::string msg;
    std::string loc;
    std::vector<std::string> frames;
};

// Captures the stack and stores the record of a failure; replaces any earlier one.
void record_panic(std::string_view message, std::string_view file, std::uint32_t line);
std::optional<PanicRecord> take_last_panic();
Json panic_record_json(const PanicRecord& record);

PanicRecord make_panic_record(std::string_view message, std::string_view file, std::uint32_t line,
                              const std::vector<std::string>& own_symbols);
// The symbol of one trace line ("  7: dv::game::step(float)") when it is one of the engine's own.
std::optional<std::string> own_frame_symbol(std::string_view line);
std::string frame_hash(std::string_view symbol);
std::string sanitize_panic_message(std::string_view message);
std::string panic_location(std::string_view file, std::uint32_t line);

}  // namespace dv::core
