#pragma once
// The engine object behind the C handle: the session slot, the GPU record, the queues to and from
// the host application, the host stage machine, the flags UI messages set, pacing statistics and
// the shared state of the audio, network and download workers.
#include "dv-core/fsm.hpp"
#include "dv-core/json_write.hpp"
#include "dv-core/perf.hpp"
#include "dv-gpu/gpu.hpp"
#include "dv-native/audio_bridge.hpp"
#include "dv-native/display.hpp"
#include "dv-native/governors.hpp"
#include "dv-native/late_fetch.hpp"
#include "dv-native/loader_msg.hpp"
#include "dv-native/loader_threads.hpp"
#include "dv-native/slow_frames.hpp"
#include "dv-native/net/content_net.hpp"
#include "dv-native/net/load_progress.hpp"
#include "dv-native/net/pipeline_cache.hpp"
#include "dv-native/net/worker_pool.hpp"
#include "dv-native/shared_frames.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dv::session {
class Session;
}

namespace dv::native {

enum class HostStageKind : std::uint8_t { Idle, Fetching, Staged, Building, Live, Failed, Poisoned };

struct HostStage {
    HostStageKind kind = HostStageKind::Idle;
    std::string failed_text;  // Failed's reason
};
const char* fsm_state_name(const HostStage& s);

// The stage and its transition record.
struct HostStageMachine {
    core::Fsm<HostStage> fsm{"host", HostStage{}};
    // Reasons outlive the call: the record keeps a pointer to the text.
    std::shared_ptr<std::string> why_text = std::make_shared<std::string>();

    void set(HostStage next, std::string_view why, double now_s);
    void reset_to_idle(std::string_view why, double now_s);
    const HostStage& current() const { return fsm.current; }
    const char* name() const { return fsm_state_name(fsm.current); }
    core::Json status_json() const;
};

// Inbound packets from the host application: 2 to 1024 bytes, at most 512, the oldest dropped.
struct NetInbox {
    static constexpr std::size_t kLimit = 512;
    std::deque<std::vector<std::uint8_t>> packets;
    bool push(std::span<const std::uint8_t> data);
};

// Outbound packets that dvn_net_out and dvn_net_dgram_out copy out: length, 0, or minus the length.
std::int32_t take_outgoing_packet(std::deque<std::vector<std::uint8_t>>& queue, std::uint8_t* buffer,
                                  std::uint32_t capacity);

struct TiltList {
    std::mutex mutex;
    std::deque<float> angles;
};

// What "init" records for the session that the next load builds.
struct StartupSettings {
    std::string quality = "hoog";
    std::vector<std::pair<std::string, std::string>> store;
    std::uint64_t seed = 0;
    std::uint32_t width = 1, height = 1;
    float scale = 1.0f;
    bool phone = false;
    bool touch_controls = false;
    bool national = false;
    std::optional<bool> msaa;
};

struct GpuRecord {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
    std::string adapter_desc;
};

// What the status document reads of the play session besides its own status object.
struct SessionFacts {
    bool tilt_live = false;
    float tilt_deg = 0.0f;
    std::optional<float> tilt_raw;
    float tilt_steer = 0.0f;
    float render_scale = 1.0f;
    float gpu_frame_ms = 0.0f;
    bool msaa_enabled = false;
    std::uint32_t stream_pending = 0;
    std::uint64_t game_work_pending = 0;
};

// One tick of the last second: its frame interval and its processor time, in ms.
struct TickSample {
    float interval_ms = 0.0f;
    float cpu_ms = 0.0f;
};

inline constexpr std::size_t kPlayerSampleLimit = 80;
inline constexpr std::size_t kOutboxLimit = 512;
inline constexpr std::size_t kNetCommandLimit = 512;
inline constexpr std::size_t kTiltLimit = 16;

struct Host {
    Host(GpuRecord gpu, std::uint32_t width, std::uint32_t height, float scale, std::optional<std::string> cache_folder);
    // The pipeline cache in "pipelines" beside the cache folder, over the GPU device; engine creation
    // only (a world reset carries the open one over).
    void open_pipeline_cache();

    // ---- session and GPU
    std::shared_ptr<session::Session> session;  // none until a world is built
    GpuRecord gpu;
    std::optional<SharedFrames> shared_frames;
    std::optional<gpu::Surface> surface;  // host kinds other than 2
    std::optional<std::string> cache_folder;

    // ---- queues to and from the host application
    std::deque<std::string> outbox;
    NetInbox net_inbox;
    std::deque<std::vector<std::uint8_t>> net_stream_out, net_dgram_out;
    std::vector<std::string> net_commands;
    std::shared_ptr<TiltList> tilt = std::make_shared<TiltList>();

    // ---- start-up configuration
    std::string base_url;
    std::string region = "velmar";
    std::string furniture_saved;
    std::uint64_t generation = 0;
    std::optional<core::Json> deferred_init;
    bool load_in_progress = false;
    bool world_loaded = false;
    StartupSettings settings;
    std::optional<std::string> staging_name;

    // ---- stage and errors
    std::optional<std::string> last_error;
    HostStageMachine stage;

    // ---- pacing and performance
    double last_frame_end = 0, frame_start = 0, largest_gap = 0, largest_work = 0, record_mark = 0,
           largest_mark_to_end = 0;
    PowerGovernor power;
    RenderScaleGovernor render_scale;
    FrameRateCapGovernor fps_cap;
    MsaaGovernor msaa;
    std::optional<bool> msaa_override;
    bool msaa_verdict = false;
    std::optional<std::filesystem::path> msaa_file;
    bool desktop = false;
    std::uint32_t max_fps = 60;
    std::optional<core::QualityGovernor> quality_governor;
    bool hint_present = false;
    std::uint8_t hint_tier = 0;
    DisplayState display = DisplayState::make(gpu::TextureFormat::Bgra8Unorm, 0);
    gpu::SurfaceConfiguration surface_config;  // of the off-screen target
    std::uint32_t colour_mode = kColourAuto;
    std::vector<float> frame_ms, cpu_ms, acquire_ms;
    std::uint64_t presented = 0;
    std::uint32_t decoded = 0;
    double decode_ms_total = 0.0, apply_ms_max = 0.0;
    double last_tick_time = 0.0;
    std::vector<TickSample> tick_window;  // the ticks of the last second
    std::uint64_t presented_last_second = 0;
    std::deque<core::Json> player_samples;
    std::uint64_t decode_pending = 0, ready_chunks = 0, logic_pending = 0;
    bool page_in_flight = false;
    std::optional<ContentSource> content_source;

    // ---- results of the background threads
    std::optional<LoaderSender> results_sender;
    std::shared_ptr<LoaderReceiver> results;
    std::optional<StartupBundle> pending_world;
    bool world_ready = false;
    std::shared_ptr<LoadProgress> progress = std::make_shared<LoadProgress>();
    std::string last_progress_stage;
    float last_progress_value = -1.0f;
    std::uint64_t last_progress_work = 0;
    double last_progress_time = 0.0;
    std::uint32_t decode_workers = 2;

    // ---- texts and values kept for the next session
    std::optional<std::string> i18n_text, touch_settings_text;
    std::optional<core::Json> audio_settings;
    bool showroom_pos_set = false;
    float showroom_pos = 0.0f;

    // ---- view
    std::uint32_t width = 1, height = 1;
    float scale = 1.0f;

    // ---- audio
    std::shared_ptr<AudioFeed> audio = std::make_shared<AudioFeed>();
    std::uint32_t sample_rate = 0;
    std::uint32_t audio_decoded = 0;
    bool audio_ready = false, turbo_loaded = false;
    std::optional<bool> speaker_route;
    bool init_accepted = false;
    bool car_sounds_requested = false;  // once per engine
    std::vector<LoaderMsg> deferred_audio;  // start-up sound results waiting for a session's engine

    // ---- downloads and compiled pipelines
    std::shared_ptr<ContentNet> net;
    // Opened once at engine creation; a world reset moves it into the new host.
    std::optional<PipelineCache> pipeline_cache;
    std::shared_ptr<WorkerPool> fetch_pool;

    // ---- flags set by messages
    bool started = false, paused = false, covered = false, showroom = true, private_location = false,
         muted = false, hw_input = false, touch_ui = true, poisoned = false;

    // ---- session frame (state carried from tick to tick)
    std::uint64_t frame_counter = 0;  // session frames that reached the statistics step
    double status_timer = 0.0, furniture_timer = 0.0, report_timer = 0.0;
    double last_present_time = 0.0;
    double work_start = 0.0;  // host_now_ms at the start of the session frame's work
    std::optional<std::uint8_t> applied_power_level;
    std::optional<float> applied_scale;
    std::optional<double> display_period_last;  // when the display-period estimator was last fed
    std::deque<double> display_intervals;       // at most 90
    std::deque<double> present_window;          // present times of the last second
    struct FrameWindowEntry {
        double now = 0, step_ms = 0, work_ms = 0;
    };
    std::deque<FrameWindowEntry> frame_window;  // frames of the last second
    std::size_t report_mark = 0;
    std::optional<std::filesystem::path> perf_file;
    SlowFrameLog slow_frames;

    // ---- streaming and hand-over
    std::shared_ptr<std::atomic<std::uint64_t>> in_flight = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<core::Sender<ChunkRequest>> decode_jobs;
    std::deque<ChunkDecoded> ready_queue;
    std::set<std::string, std::less<>> requested_chunks, requested_assets;
    std::vector<std::string> livery_list;
    std::deque<std::string> prefetch_list;
    double last_prefetch_time = 0.0;
    std::shared_ptr<const NationalPages> national_pages;
    std::pair<std::int32_t, std::int32_t> national_cell{0, 0};
    std::shared_ptr<std::atomic<bool>> page_cancel = std::make_shared<std::atomic<bool>>(false);
    double largest_handover_ms = 0.0;
    std::uint64_t production_requests = 0;  // decode jobs asked of the session since creation
    LateFetch furniture_fetch{"furniture"}, smash_fetch{"smash"};

    // A hook run at the top of every guarded entry's body: lets tests make an entry fail.
    std::function<void(std::string_view entry)> fault_probe;

    bool has_session() const { return static_cast<bool>(session); }

    // ---- operations
    void emit(core::Json message);
    void emit_error(const std::string& text);
    void emit_events();
    void push_tilt_angle(float radians);

    void frame(double now);
    void tick(double now);
    std::uint32_t target_fps();
    void resize(std::uint32_t width, std::uint32_t height, float scale);
    void apply_profile(bool desktop, std::uint32_t max_fps);
    void update_touch_mode();
    void set_hw_input(float throttle, float brake, float steer, std::uint32_t flags);

    void handle_message(std::string_view bytes);
    void apply_init(const core::Json& message);
    void reset_world();
    void start_auto_quality(bool use_hint);
    void on_memory_warning();
    void apply_power(std::uint32_t thermal, bool low_power);
    void update_display_output();
    void deliver_audio(const std::string& kind, const std::string& key, const std::optional<DecodedPcm>& decoded);

    void audio_start(std::int32_t rate);
    void load_car_sounds();
    void attach_audio();

    core::Json perf_summary();
    void status_json();
    // The session's status document with the host's facts added (steps that need no session).
    core::Json status_document(core::Json doc, const SessionFacts& session);

    // The shared "panic" path of the guarded C entries.
    void ffi_guard(std::string_view entry);

    // The play session of a loaded world, with the host's device, output and creation settings.
    Result<std::shared_ptr<session::Session>> create_session(render::AssetStore content);
    // What the interface set while there was no session, onto a new one, in creation order.
    void replay_settings(session::Session& s);

    // One decode job fewer in flight (never below zero).
    void release_in_flight();
    void request_audio();
    void apply_session_message(std::string_view type, const core::Json& message);
    void answer_session_request(std::string_view type, const core::Json& message);
    // The interface's answer to "asset-wanted": stored only for a path the host asked for.
    void put_asset(const std::string& path, std::optional<std::vector<std::uint8_t>> bytes);
    void install_audio_result(LoaderMsg msg);
    void apply_audio_settings();

private:
    void startup_step();
    void results_intake();
    void loading_frame(double now);
    void session_frame(double now);
    void feed_display_period(double now);
    void render_and_present(double now, bool something_new, double t0, double t1, float dt_ms);
    void measure_frame(double now, double t0, double t1, double t2, double t3);
    void frame_statistics(double now, float dt_ms, double update_ms, double render_ms, double wait_ms);
    void streaming_requests(double now);
    void chunk_handover();
    void write_report(double now);
    // Asks for the late data files once the session's ring is in (and again after a failed download).
    void start_late_fetches(bool ring);
    void check_device_loss();
    void start_decode_pool(const std::shared_ptr<const Bytes>& maps_json);
};

bool is_events_message(std::string_view text);
// Message types whose whole effect is on the play session.
bool session_only_message(std::string_view type);
std::optional<std::uint8_t> quality_tier_index(std::string_view name);
const char* quality_tier_name(std::uint8_t tier);
std::optional<std::uint8_t> quality_hint(const core::Json& message);
// Lenient base64 of the "asset" and "audio-mp3" messages: white space skipped, "=" ends the text.
std::optional<std::vector<std::uint8_t>> base64_decode(const std::optional<std::string>& text);
// Strict base64 of the "net" message.
std::optional<std::vector<std::uint8_t>> net_base64_decode(std::string_view text);
// The value at fraction q of the sorted values.
float percentile(std::vector<float> values, double q);
std::pair<std::uint32_t, std::uint32_t> render_extent(std::uint32_t width, std::uint32_t height, float scale);

}  // namespace dv::native
