#pragma once
// One play session of one loaded world: the game, the renderer, the effect layers, the four small
// machines, the audio engine handle and the bookkeeping of views, showroom, input and frame pacing.
// The host holds exactly one of these (or none) and reaches it only through the operations below.
#include "dv-audio/engine.hpp"
#include "dv-core/channel.hpp"
#include "dv-core/json_write.hpp"
#include "dv-core/perf.hpp"
#include "dv-core/result.hpp"
#include "dv-data/overlay_index.hpp"
#include "dv-data/smash.hpp"
#include "dv-game/game/frame.hpp"
#include "dv-game/game/game.hpp"
#include "dv-gpu/gpu.hpp"
#include "dv-input/tilt.hpp"
#include "dv-render/assets.hpp"
#include "dv-render/renderer.hpp"
#include "dv-scene/controls.hpp"
#include "dv-session/nitro.hpp"
#include "dv-session/parts.hpp"
#include "dv-session/quality.hpp"
#include "dv-session/sound_level.hpp"
#include "dv-session/start_phase.hpp"
#include "dv-session/store_map.hpp"
#include "dv-session/touch_settings.hpp"
#include "dv-session/update_steps.hpp"
#include "dv-session/view.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace dv::session {

// The audio engine as the session and the mixer thread share it: one lock around the engine.
struct LockedAudioEngine {
    explicit LockedAudioEngine(const audio::AudioConfig& config) : engine(config) {}
    std::mutex mutex;
    audio::AudioEngine engine;
};

// The device error slot: written by the device's loss callback, read by the engine thread.
struct GpuErrorSlot {
    std::mutex mutex;
    std::optional<std::string> text;
};

// Where a frame goes. The host fills it; the session only hands it to the renderer.
struct FrameTarget {
    enum class Kind : std::uint8_t { Window = 0, Shared = 1, Headless = 2 };
    Kind kind = Kind::Headless;
    gpu::TextureView view;  // none for headless frames
    std::uint32_t width = 1;
    std::uint32_t height = 1;
};

// The start-up parameters of a new session, from "init" and the host's view.
struct CreateParams {
    std::string quality;
    std::vector<std::pair<std::string, std::string>> store;  // in the order the interface sent them
    std::uint64_t seed = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    float scale = 1.0f;
    bool phone = false;
    bool touch = false;
    bool national = false;
    std::uint8_t display_mode = 0;  // Srgb 0, P3 1, HdrLinear 2, HdrEncoded 3
    std::optional<bool> msaa;       // handed to the renderer
    std::string saved_furniture;    // "furnSaved" of "init"; empty: read "furniture-saved.txt"
};

// The camera of the last frame; the eye is relative to the game's origin.
struct SessionView {
    std::array<float, 3> eye{};
    std::array<float, 3> dir{0.0f, 0.0f, -1.0f};
    float fov = 1.0821041f;
    float aspect = 1.0f;
};

struct AutodriveTarget {
    bool on = true;
    double x = 0.0;
    double z = 0.0;
};

// State of the automatic driver; the update keeps it.
struct Autodrive {
    float steer = 0.0f;
    float throttle = 0.0f;
    float brake = 0.0f;
    double stuck_s = 0.0;
};

struct MenuCamera {
    bool on = false;
    std::array<double, 3> eye{};
    std::array<double, 3> target{};
};

struct PerfHints {
    bool low_power = false;
    std::uint8_t thermal = 0;  // at most 3
    std::uint32_t target_fps = 0;
};

struct FarmNear {
    std::uint32_t in_field = 0;
    std::uint8_t crop = 0;
    std::uint32_t area_k = 0;  // area / 1000
};

// Last values and timers for the haptic events of the controls phase.
struct HapticLatches {
    std::int32_t gear = 0;
    float nitro = 0.0f;
    float damage = 0.0f;
    float grip = 0.0f;
    std::array<float, 4> timers{};
};

struct ShowroomShown {
    std::uint16_t model = 0;
    std::array<float, 3> paint{};
};

// The furniture handover waiting for the late-data step.
struct FurnitureHandover {
    std::vector<std::uint32_t> render_index;
    std::shared_ptr<const std::vector<FurnitureItem>> items;
    FurnitureCells cell_index;
    std::vector<float> heights;
    std::optional<std::string> saved_edits;  // the player's saved edits, as text
    std::optional<LampFillInput> lamp_fill;
};

// What the flavour worker sends back: its state and, when the step had one, the lamp payload.
struct FlavourReply {
    std::shared_ptr<FlavourState> state;
    std::optional<LampPayload> payload;
};

using StringSet = std::unordered_set<std::string>;

class Session {
public:
    Session(game::Game game, std::unique_ptr<render::Renderer> renderer);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // ---- owned parts ----
    game::Game game;
    std::unique_ptr<render::Renderer> renderer;
    FxLayers fx;
    core::PerfMonitor perf;
    // Shared so that a running "dv-flavour" worker never points into a dropped session.
    std::shared_ptr<FlavourState> flavour_state;
    std::shared_ptr<CropState> crop_state;
    std::optional<core::Receiver<FlavourReply>> flavour_worker;

    // ---- showroom ----
    std::deque<std::uint64_t> showroom_prefetch;
    std::optional<std::string> showroom_car;
    bool showroom_ready = false;
    std::uint32_t showroom_pos_set = 0;
    float showroom_pos = 0.0f;
    std::uint32_t showroom_seen = 0;
    ShowroomShown showroom_shown;
    float showroom_angle = 0.0f;
    float showroom_spin = 0.0f;
    bool showroom_open = false;

    // ---- state machines and loader results ----
    QualityMachine quality_machine{"hoog"};
    SoundMachine sound_machine;
    std::optional<data::OverlayIndex> overlays;
    std::optional<scene::FrameOutput> last_frame;
    double fast_start_x = 0.0;
    bool fast_start_set = false;
    LookField look_field;
    render::AssetStore content;
    StringSet retired_chunks;
    StringSet assets_wanted;

    // ---- GPU pacing ----
    std::shared_ptr<std::atomic<std::uint32_t>> gpu_completion = std::make_shared<std::atomic<std::uint32_t>>(0);
    std::shared_ptr<std::atomic<float>> gpu_timing = std::make_shared<std::atomic<float>>(0.0f);
    std::shared_ptr<GpuErrorSlot> gpu_error = std::make_shared<GpuErrorSlot>();
    std::uint64_t last_sim_steps = 0;
    std::array<std::uint32_t, 6> sim_step_histogram{};
    std::uint32_t frames_submitted = 0;
    std::uint32_t frames_acked = 0;
    std::uint32_t max_in_flight = 2;
    std::uint32_t throttled_frames = 0;
    std::uint32_t throttle_streak = 0;
    float held_dt = 0.0f;

    // ---- view, camera and interface state ----
    SessionView view;
    std::array<float, 4> hud_insets{};
    AutodriveTarget autodrive_target;
    Autodrive autodrive;
    std::optional<double> ring_wait_since;
    bool ring_ready = false;
    std::optional<MenuCamera> menu_camera;
    std::uint64_t drive_first_frame = 0;
    std::uint32_t drive_frames = 0;
    bool started = false;
    std::vector<std::pair<std::string, float>> pending_haptics;
    std::vector<std::string> assets_wanted_order;
    std::vector<core::Json> ui_events;
    std::string region_look;
    std::vector<audio::AudioSource> audio_sources;
    std::optional<FurnitureHandover> late_furniture;
    std::optional<std::string> roof_pack;
    std::optional<std::string> tree_pack;
    std::optional<std::string> facade_pack;
    std::optional<data::smash::Doc> late_smash;
    NitroController nitro;
    PerfHints perf_context;
    scene::Controls hw_input;
    scene::Controls controls;
    ViewMachine view_machine;
    StartMachine start_machine;
    std::pair<std::uint32_t, std::uint32_t> view_size{1, 1};
    std::shared_ptr<LockedAudioEngine> audio_engine;  // none until audio starts
    double started_at_ms = 0.0;
    std::uint64_t frame_count = 0;
    std::uint64_t work_count = 0;
    std::shared_ptr<FarmOverlay> farm_overlay;
    std::array<double, 3> flavour_origin{};  // x, z, reach
    std::uint64_t tile_id_base = 0;
    double autodrive_speed = 16.0;
    double chunk_budget_ms = -1.0;
    std::uint64_t models_loaded = 0;
    std::uint64_t model_cursor = 0;
    double last_now_ms = 0.0;
    double last_render_now = 0.0;
    FarmNear farm_near;
    gpu::TextureFormat output_target = gpu::TextureFormat::Bgra8Unorm;
    std::uint8_t display_mode = 0;
    HapticLatches haptic_latches;
    std::optional<core::Json> base_look;
    float nitro_tick_cooldown = 0.0f;
    float game_ms = 0.0f;
    float render_ms = 0.0f;
    std::uint32_t draws = 0;
    std::uint32_t installs = 0;
    std::uint32_t ground_gen = 0;
    float flavour_timer = 0.0f;
    float dt = 0.0f;
    std::uint32_t look_counter = 0;
    std::uint8_t clip_flags = 0;
    bool visible = true;
    bool phone = false;
    bool autodrive_on = false;
    bool touch_ui = false;
    bool updated = false;

    // Held by the session beside the record: the tilt input, the touch settings and the HUD's
    // touch state that the renderer's HUD would keep.
    input::TiltInput tilt;
    TouchSettings touch_settings;
    Onboarding onboarding;  // the HUD's touch introduction, from the stored values
    float tilt_steer_ui = 0.0f;  // the touch controls' interface tilt value, -1..1
    // Chunk parts that failed to arrive, by key, with the frame from which they may be asked again.
    struct ChunkFailure {
        std::uint32_t tries = 0;
        std::uint64_t retry_at_frame = 0;
    };
    std::unordered_map<std::string, ChunkFailure> chunk_failures;
    bool dusk = true;         // the renderer still shows its starting dusk light
    bool drive_view = false;  // the renderer's drive-view flag
    bool power_flag = true;   // shadow cache allowed
    float display_scale = 1.0f;
    std::optional<std::pair<double, double>> last_focus;
    // Render chunks handed over, by key: the renderer's chunk streaming keeps no geometry of its
    // own in this build, only which chunks arrived.
    std::set<std::string, std::less<>> render_chunks;

    // ---- frame phases ----
    // One frame's update; true only when the full sequence ran.
    bool update(float dt, double now_ms);
    void render(const FrameTarget& target);
    bool frame_due(double now_ms);
    void skip_render();
    void resize(std::uint32_t width, std::uint32_t height, float scale);
    // Fast-start model loading: (the warm-up flag, the fleet's model count).
    std::pair<bool, std::uint64_t> fast_start_models();
    // Latches `ring_ready`; `focus` is relative to the world origin.
    void check_ring_ready(double now_ms, std::array<float, 2> focus, double origin_x, double origin_z);
    // The steps of one update, in frame order.
    void held_load(double now_ms, bool warming);
    void warm_step();
    std::size_t run_chunk_install(double budget_ms);
    void chunk_step();
    void late_data_step(double chunk_budget, double install_ms);
    void flavour_phase();
    void controls_step();
    scene::FrameOutput game_step();
    void after_game_step(scene::FrameOutput& out);
    void events_step();
    void audio_step(const scene::FrameOutput& out);
    void host_tail(double now_ms, std::array<float, 3> focus);
    void view_step();
    // Kept by the frame phases beside the record.
    HapticMemory haptic_memory;    // the haptic rules' latches (`haptic_latches` holds other values)
    bool fast_start_hold = false;  // the renderer's fast-start hold: set by fast start, cleared with the drive view

    // ---- documents and commands ----
    // The status document between two frames (only reads); `full` adds the file ranking and the
    // memory scopes. The "fun" sub-document with `detail` lists fuel stations and roundabouts.
    core::Json status_json(bool full);
    core::Json fun_status_json(bool detail) const;
    std::string diag_json();
    // One command text of the interface; true when it was recognised and handled.
    bool handle_command(std::string_view text);
    void set_showroom(bool open);
    // The frame drawn instead of the world while the showroom is open; none draws the game's frame.
    std::optional<scene::FrameOutput> showroom_frame(const scene::FrameOutput& game_frame);
    bool hud_subtitles = false;  // the HUD's subtitle flag, set by the "hud.subtitle" setting
    std::optional<float> crop_day;  // the crop fields' season-day override, 1..366

    // ---- host operations ----
    // World loading, at creation.
    struct LoadedWorld {
        game::Game game;
        std::optional<data::OverlayIndex> overlays;
        std::uint64_t province_count = 0;
    };
    static Result<LoadedWorld> load_world_data(const render::AssetStore& store, bool national,
                                               game::GameOptions options, StoreMap store_map);
    static void load_game_data(game::Game& game, const render::AssetStore& store);
    static void install_furniture(FurnitureHandover handover, game::Game& game, FxLayers& fx);

    // Output, scale and quality.
    void set_output_format(gpu::TextureFormat format, std::uint8_t display_mode);
    void set_display_scale(float scale);
    void set_render_scale(float scale);
    float render_scale() const;
    void set_quality(std::string_view name);
    std::string quality_name() const;
    void set_power_mode(std::uint8_t mode);
    void on_memory_warning();
    void note_quality_step(bool up);
    void set_perf_context(std::uint8_t thermal, bool low_power, std::uint32_t target_fps);
    bool enable_gpu_timer();
    bool msaa_enabled() const;

    // Input, autodrive and game settings.
    void set_hw_input(const scene::Controls& input);
    void set_tilt_steer(float v);
    void push_tilt_sample(float radians);
    struct TiltSnapshot {
        float deg = 0.0f;
        float zero = 0.0f;
        bool live = false;
        float steer = 0.0f;
    };
    TiltSnapshot tilt_snapshot() const;
    std::optional<float> tilt_reading() const;
    void set_auto_aim(double x, double z, bool on);
    void set_auto_speed(double v);
    void set_autodrive_on(bool on);
    void set_time_scale(float scale);
    void toggle_night();
    void set_hud_insets(std::array<float, 4> insets);
    void set_touch_ui(bool on);
    void apply_touch_settings(std::string_view text);
    void set_roof_pack(std::optional<std::string> base);
    void set_tree_pack(std::optional<std::string> base);
    void set_facade_pack(std::optional<std::string> base);
    void set_late_smash(data::smash::Doc data);
    void apply_net_packet(std::span<const std::uint8_t> bytes);
    void apply_net_command(std::string_view text);
    std::pair<std::vector<std::string>, std::vector<std::string>> take_net_out();
    void apply_i18n(std::string_view text);
    void play_ui_sfx(std::string_view name, float value);

    // Camera, showroom and start.
    void set_menu_camera(std::array<double, 3> eye, std::array<double, 3> target, bool on);
    void set_camera_override(bool on, std::array<double, 3> eye, std::array<double, 3> target);
    std::string cycle_camera_view();
    void set_showroom_pos(float nx);
    void turn_showroom(float radians);
    void prefetch_showroom_models(std::string_view ids);
    void begin_drive();
    void start_driving();
    void place_player(double x, double z, double heading, double speed);
    void run_scenario(std::string_view name);
    bool refocus_streaming(std::optional<std::pair<double, double>> last);
    void probe_ground_ready();

    // Pause, visibility and idling.
    void set_paused(bool on);
    void set_visible(bool visible);
    bool is_idle() const;

    // Chunks, assets and installs.
    std::string plan_chunks(std::uint32_t n);
    std::string plan_chunks_evicting(std::uint32_t n);
    bool chunk_still_wanted(const std::string& key) const;
    void install_render_chunk(const core::Json& doc);
    void install_game_chunk(const std::string& key, game::GameChunk chunk);
    void forget_chunk(const std::string& key);
    void forget_chunk_parts(const std::string& key, bool render_part, bool game_part);
    // Whether a chunk part that failed before may be asked for again at this frame.
    bool chunk_may_retry(const std::string& key) const;
    bool texture_resident(const std::string& name) const;
    std::string take_asset_requests();
    std::uint64_t staging_bytes() const;
    std::optional<std::uint64_t> gpu_range(std::string_view path) const;
    void update_memory_gauges();
    void fill_lamps(LampPayload payload, std::array<double, 3> origin);
    void set_late_furniture(FurnitureHandover record, std::string_view saved_edits);

    // Events out.
    std::string take_events_json();
    void queue_furniture_save();

    // Queries and reports.
    core::Json status_value();
    std::string status_text();
    std::string mode_state_json() const;
    std::string career_state_text() const;
    std::uint64_t game_work_pending() const;
    std::uint32_t stream_pending() const;
    float gpu_frame_ms() const;
    struct GpuTimeSample {
        bool has = false;
        float ms = 0.0f;
        bool estimated = false;
    };
    GpuTimeSample gpu_time_sample() const;
    std::pair<bool, float> gpu_frame_ms_smoothed() const;
    std::string device_lost_text() const;
    std::string profiler_report();

    // Host-side steps: audio.
    bool has_audio_engine() const;
    std::shared_ptr<LockedAudioEngine> audio_engine_handle() const;
    void attach_audio_engine(std::uint32_t sample_rate);
    void set_audio_muted(bool muted);
    void set_audio_hour(float hour);
    void set_reverb(bool on);
    bool load_sound_bank(const std::string& name, std::span<const std::uint8_t> wav, std::span<const std::uint8_t> json);
    bool load_audio_clip(const std::string& name, std::span<const std::uint8_t> wav);
    void apply_audio_mix(const audio::MixSettingsPatch& mix);
    void set_mix_levels(float music, float fx, float radio, float master, float motor);
    void set_ambience(bool on, float level);
    void set_delta_radio(bool on, float level, std::uint8_t station);
    void set_engine_sound(bool granular);
    void audio_engine_call(bool speaker);
    bool load_siren(std::span<const std::uint8_t> bytes);
    bool load_boat_clip(const std::string& name, std::span<const std::uint8_t> bytes);
    bool load_loop_bank(const std::string& name, std::span<const std::uint8_t> json, std::span<const std::uint8_t> wav);
    bool load_ambient_bank(std::span<const std::uint8_t> bytes);
    void deliver_ambient_bed(const std::string& key, std::uint32_t rate, std::span<const float> samples);
    void audio_file_failed(const std::string& id);
    void clip_file_failed(std::string_view kind, const std::string& name);
    std::string take_audio_requests_json();
    std::string take_clip_requests_json();
    std::string audio_stats_json() const;
    void set_delta_ads(bool on);
    void skip_delta_ad();
    void set_delta_province(std::string_view province);
    void deliver_delta_track(const std::string& key, std::uint32_t rate, std::span<const float> samples);
    void deliver_radio_line(const std::string& key, std::uint32_t rate, std::span<const float> samples);
    void delta_file_failed(const std::string& key);
    void radio_file_failed(const std::string& key);
    std::string take_delta_requests_json();
    std::string take_radio_requests_json();
    std::string take_radio_done_json();

    // Host-side steps: national map, decode context, readiness, boats.
    std::pair<double, double> focus_xz() const;
    std::string wanted_logic_tiles(std::uint64_t max_count);
    bool put_logic_tile(std::string_view key, std::span<const std::uint8_t> bytes, data::DecodedLogicTile tile);
    void logic_tile_missing(std::string_view key);
    std::optional<std::string> install_index_page(std::span<const std::uint8_t> index,
                                                  std::span<const std::uint8_t> tiles);
    DecodeContext decode_context() const;
    bool is_ready() const;
    // Whether every render chunk of the index whose cell comes within `radius` of (x, z) (world
    // coordinates) has been handed over.
    bool chunks_ready_near(double x, double z, double radius) const;
    std::string boat_reply() const;
};

// The creation sequence: the renderer, the world and the game, the effect layers and the rest of
// the record, built in one piece. An error text when the renderer or the world cannot be built.
Result<std::shared_ptr<Session>> create_session(gpu::Device device, gpu::Queue queue, gpu::TextureFormat output,
                                                render::AssetStore content, CreateParams params);

}  // namespace dv::session
