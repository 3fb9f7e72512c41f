#include "dv-game/game/game.hpp"

#include "dv-core/i18n.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-data/map.hpp"
#include "dv-game/game/step.hpp"
#include "dv-vehicle/model_table.hpp"
#include "dv-world/footpath.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace dv::game {
namespace {

// Traffic pool sizes: base cars and the variants added when no fixed count is asked for.
constexpr std::uint64_t kTrafficDesktop = 26, kTrafficPhone = 6;
constexpr std::uint64_t kVariantsDesktop = 24, kVariantsPhone = 10;
// Seeds of the parts that draw random numbers.
constexpr std::uint64_t kTrafficSeedMix = 0x7af1c;
constexpr std::uint64_t kDriftSeedMix = 0xd21f7;
constexpr std::uint64_t kPopSeedMix = 0xbacf1e;
// Physics: cooked-tile admission per step and the body tag of the player's car.
constexpr std::uint64_t kTileAdmissionBudget = 3000;
constexpr std::uint32_t kPlayerTag = 0;
// Phone caps of the physics budgets, and of the ground registry's secondary points.
constexpr double kPhonePrune = 850.0, kPhoneReach = 320.0;
constexpr std::int32_t kPhoneTileRadius = 2;
constexpr double kPhoneSecondaryCap = 160.0;
constexpr std::uint32_t kCameraToastMs = 700;
constexpr double kScenarioRadius = 600.0;
constexpr double kScenarioSpeed = 7.0;

[[noreturn]] void not_built(const char* what) { throw std::logic_error(what); }

void set_travel(Game& g, double x, double z, double heading, double speed) {
    g.stream.set_focus(x, z, 0.0, 0.0, {}, g.stream.settings.game_spawn);
    g.pending_travel = TravelRequest{x, z, heading, speed, std::nullopt};
    g.travel_quiet = false;
}

}  // namespace

std::string GameBuildError::display() const {
    if (const auto* text = std::get_if<std::string>(&kind)) return *text;
    return std::string(kNoSafeStartText);
}

PlayerSpawn spawn_player_car(physics::PhysicsWorld& physics, const GarageStore& /*garage*/,
                             const GarageParts& /*parts*/, std::string_view model) {
    // The garage keeps no paint, model override or fitted parts until the garage system is in the
    // engine: the car is the model as asked for, unpainted (white), without parts.
    PlayerSpawn out{vehicle::Car::spawn(physics, model, 0, kPlayerTag, 0, 1), {1.0f, 1.0f, 1.0f}};
    // A freshly built car is not live; the player's is.
    out.car.live = 1;
    return out;
}

std::expected<Game, GameBuildError> game_new(world::World world, WorldIndex index,
                                             std::optional<TrafficBrain> traffic_brain, GameOptions options,
                                             std::unique_ptr<KeyValueStore> store) {
    (void)traffic_brain;
    auto water = world.water_network();
    core::memtrack_mark("game:water");

    const auto start = water ? place_player_at_start(world, *water) : std::nullopt;
    if (!start) return std::unexpected(GameBuildError{GameBuildError::NoSafeStart{}});
    const auto spawn = std::optional<SpawnPose>(SpawnPose::from_spot(*start));

    physics::PhysicsConfig config;
    config.tile_triangle_budget = kTileAdmissionBudget;
    physics::PhysicsWorld physics(config);

    // Stored state, in its reading order.
    GarageStore garage;
    if (const auto text = store->get("dravena.garage.v1")) {
        auto doc = nlohmann::json::parse(*text, nullptr, false);
        if (doc.is_object()) garage.doc = std::move(doc);
    }
    Hub hub;
    std::string region = kDefaultRegionId.data();
    if (world.map && world.map->region && world.map->region->id) region = *world.map->region->id;
    const auto police_learning = store->get(std::string(kPoliceLearningKey) + region);
    const auto voice_memory = store->get(kVoiceMemoryKey);
    GarageParts parts;
    if (auto text = store->get("dravena.garage.parts.v1")) parts.stored = std::move(*text);

    auto player = spawn_player_car(physics, garage, parts, options.model);

    Traffic traffic;
    traffic.config.count = options.traffic_count ? *options.traffic_count
                                                 : (options.phone ? kTrafficPhone : kTrafficDesktop);
    traffic.config.seed = options.seed ^ kTrafficSeedMix;
    traffic.config.phone = options.phone;
    traffic.variants = options.traffic_count ? 0 : (options.phone ? kVariantsPhone : kVariantsDesktop);
    core::memtrack_mark("game:trafficpool");

    std::vector<std::string> fleet = options.fleet;
    if (fleet.empty()) {
        for (const auto& [id, spec] : vehicle::vehicle_specs()) fleet.push_back(id);
        // The table is a hash map: a fixed order keeps model indices the same from run to run.
        std::sort(fleet.begin(), fleet.end());
    }

    const auto& budget = options.phone ? index.budgets.phone : index.budgets.desktop;
    StreamSettings settings = options.stream_settings
                                  ? *options.stream_settings
                                  : (options.phone ? StreamSettings::phone() : StreamSettings::desktop());
    settings = apply_stream_overrides(settings, budget);
    const auto ground_tiles = data::physics_tile_settings(budget);
    GameStream stream = GameStream::make(std::move(index), settings);
    if (budget) stream.ground.tiles = ground_tiles;
    if (options.phone) stream.ground.secondary_cap = kPhoneSecondaryCap;
    stream.set_focus(spawn->x, spawn->z, 0.0, 0.0, {}, stream.settings.game_spawn);

    const std::int64_t drift_best = store_read_int(*store, kDriftBestKey);
    std::string quality = store->get(kQualityKey).value_or("");
    core::memtrack_mark("game:traffic");

    FunObjects fun{options.seed, 0};
    core::memtrack_mark("game:fun");

    Game g{};
    g.player = std::move(player.car);
    g.physics = std::move(physics);
    g.world = std::move(world);
    g.water = std::move(water);
    g.stream = std::move(stream);
    g.traffic = traffic;
    // Free roam with police needs the police system; until it is in the engine the game starts in
    // free roam without police and says so through its police switch.
    g.mode = std::make_unique<PlainFreeRoam>();
    g.police_enabled = false;
    g.store = std::move(store);
    g.hub = std::move(hub);
    g.parts = std::move(parts);
    g.garage = std::move(garage);
    g.fun = fun;
    g.boating.phone = options.phone;
    g.boating.seed = options.seed;
    g.meets = Meets{options.seed, options.phone, {}};
    g.road_rage = RoadRage{options.seed};
    g.camera = GameCamera::make(options.seed);
    g.vfx = VfxState{options.seed, 0.0f, RainState::make(options.seed), 0.0f};
    g.drift = vehicle::DriftScorer::make(options.seed ^ kDriftSeedMix, drift_best);
    g.pop_state = PopState{core::Pcg32::make(options.seed ^ kPopSeedMix, kPopSeedMix), {}, {}};
    g.pending_placement = Placement{*spawn, 0, Placement::Activity};
    g.spawn = *spawn;
    g.fleet = std::move(fleet);
    for (std::size_t i = 0; i < g.fleet.size() && i <= UINT16_MAX; ++i)
        g.fleet_index.emplace(g.fleet[i], static_cast<std::uint16_t>(i));
    g.player_model = options.model;
    g.player_paint = player.paint;
    g.quality = std::move(quality);
    g.seed = options.seed;
    g.phone = options.phone;
    g.amphibious = options.amphibious;
    g.regional_spawn = options.regional_spawn;
    if (police_learning) g.file_saves.push_back({std::string(kPoliceLearningFile), *police_learning});
    if (voice_memory) g.file_saves.push_back({std::string(kVoiceMemoryFile), *voice_memory});

    g.hub.meet_list = g.meets.markers;
    if (const auto text = g.store->get(kBoatProfileKey)) {
        if (auto choice = parse_boat_profile(*text)) g.boating.set_boat_choice(std::move(choice->boat), std::move(choice->paint));
    }
    // Only two-wheelers ride the cycleways, paths and footways.
    if (g.player.two_wheeler && g.world.map) {
        auto grid = world::build_footpath_grid(*g.world.map);
        if (grid.has_cells()) g.footpaths = std::move(grid);
    }
    return g;
}

std::expected<Game, GameBuildError> build_game_from_core(const WorldDocuments& documents,
                                                         std::span<const std::uint8_t> index, GameOptions options,
                                                         std::unique_ptr<KeyValueStore> store) {
    auto world = load_world_from_documents(documents);
    if (!world) return std::unexpected(GameBuildError{std::move(world.error())});
    core::memtrack_mark("game:world");
    auto parsed = WorldIndex::parse(index);
    if (!parsed) return std::unexpected(GameBuildError{std::move(parsed.error())});
    return game_new(std::move(*world), std::move(*parsed), std::nullopt, std::move(options), std::move(store));
}

std::array<double, 4> national_window(const NationalStreamer& national) {
    const bool centred = national.centre_present && national.centre_flag;
    const double cx = centred ? national.centre_x : 0.0;
    const double cz = centred ? national.centre_z : 0.0;
    const double h = std::round(national.half_size / 1000.0) * 1000.0;
    const double x = std::round(cx / 1000.0) * 1000.0;
    const double z = std::round(cz / 1000.0) * 1000.0;
    return {x - h, z - h, x + h, z + h};
}

void cap_phone_budgets(WorldIndex& index) {
    auto& b = index.budgets.phone;
    if (!b) b.emplace();
    b->phys_prune = b->phys_prune ? std::min(*b->phys_prune, kPhonePrune) : kPhonePrune;
    b->phys_reach = b->phys_reach ? std::min(*b->phys_reach, kPhoneReach) : kPhoneReach;
    b->phys_tile_radius = b->phys_tile_radius ? std::min(*b->phys_tile_radius, kPhoneTileRadius) : kPhoneTileRadius;
}

std::expected<Game, GameBuildError> build_game_for_world(NationalStreamer national, std::span<const std::uint8_t> index,
                                                         GameOptions options, std::unique_ptr<KeyValueStore> store) {
    (void)index;
    (void)options;
    (void)store;
    const auto window = national_window(national);
    (void)window;
    // Building the world inside the window needs the national map layer.
    not_built("build_game_for_world: the national window build is not built");
}

// ---- queries ----

std::optional<std::pair<double, double>> Game::focus_position() const {
    if (national_target) return national_target;
    if (pending_placement && pending_placement->kind != Placement::None)
        return std::pair{pending_placement->pose.x, pending_placement->pose.z};
    if (pending_travel) return std::pair{pending_travel->x, pending_travel->z};
    return std::nullopt;
}

std::array<float, 3> Game::render_stream_focus(std::array<float, 3> fallback) const {
    const auto f = focus_position();
    if (!f) return fallback;
    return {static_cast<float>(f->first - origin.first), fallback[1], static_cast<float>(f->second - origin.second)};
}

std::pair<std::array<float, 4>, std::array<float, 3>> Game::player_render_pose() const {
    const auto& v = player.vehicle;
    return {player.rotation, vehicle::relative_position_f32(player.body.origin_x, player.body.origin_z, v.x, v.y, v.z)};
}

nlohmann::json Game::national_status_json() const { return national ? national->status : nlohmann::json(nullptr); }

std::uint32_t Game::national_build_count() const { return national ? national->build_count : 0; }

std::array<std::uint64_t, 8> Game::memory_figures() const {
    const auto t = physics.tile_stats();
    // The ground registry's two figures stay 0 until it is in the engine.
    return {0, t.cooked_tiles, t.cooked_triangles, t.uncooked_tiles, t.raw_bytes, 0, chunk_jobs.size(),
            physics.static_memory_estimate()};
}

std::string Game::mode_state_json() const { return mode ? mode->state_json() : "{}"; }

std::uint8_t Game::travel_block_reason() const {
    // A boat activity's chase would come first; no boat activity runs until boating is built.
    if (mode && mode->blocks_travel()) return 1;
    return 255;
}

bool Game::input_blocked() const {
    if (input_hold) return true;
    if (!mode) return false;
    return mode->input_held() || mode->locks_player();
}

float Game::rumble_level() const { return std::max(tyre_rumble(player), vfx.rumble); }

std::optional<HelicopterPose> Game::helicopter_state() const {
    return mode ? mode->helicopter(origin.first, origin.second) : std::nullopt;
}

std::optional<std::uint16_t> Game::find_vehicle_model(std::string_view model) const {
    const auto it = fleet_index.find(std::string(model));
    if (it == fleet_index.end()) return std::nullopt;
    return it->second;
}

std::uint16_t Game::vehicle_model_id(std::string_view model) const {
    if (const auto i = find_vehicle_model(model)) return *i;
    return find_vehicle_model("hatch").value_or(0);
}

std::uint64_t Game::missing_ground_tiles() const {
    if (!pending_placement || pending_placement->kind != Placement::Activity) return 0;
    return stream.missing_near(pending_placement->pose.x, pending_placement->pose.z, stream.settings.game_spawn);
}

std::string Game::region_id() const {
    if (world.map && world.map->region && world.map->region->id) return *world.map->region->id;
    return {};
}

// ---- commands ----

void Game::request_travel(double x, double z, double heading, double speed) { set_travel(*this, x, z, heading, speed); }

void Game::apply_weather(const WeatherSetting& w) {
    if (w.mode == 2) return;
    auto& rain = vfx.rain;
    rain.automatic = w.automatic;
    if (w.mode == 1) {
        rain.override_on = 1;
        rain.override_rain = std::isnan(w.rain) ? 0.0f : std::clamp(w.rain, 0.0f, 1.0f);
        if (rain.override_rain > 0.5f) rain.wetness = std::max(rain.wetness, 0.9f * rain.override_rain);
        if (w.rain == 0.0f) {
            rain.level = 0.0f;
            rain.wetness = std::min(rain.wetness, w.wet);
        }
    } else {
        rain.override_on = 0;
    }
    weather[2] = w.wet;
    weather[3] = w.snow;
    weather[4] = w.fog;
    weather[5] = w.cloud;
}

void Game::set_time_scale(float scale) { time_scale.second = std::isnan(scale) ? 0.0f : std::max(scale, 0.0f); }

std::string Game::cycle_camera_view() {
    std::string key(camera.cycle_view());
    push_toast(core::i18n_text(key), kCameraToastMs);
    return key;
}

void Game::select_camera_view(std::string_view key) {
    if (key == camera.view_key()) return;
    const bool known = std::any_of(kCameraViews.begin(), kCameraViews.end(), [&](const auto& v) { return v.key == key; });
    if (!known) return;
    camera.select_view(key);
    camera.snap(camera_subject(*this));
}

void Game::command(std::string_view text) {
    const double px = player.vehicle.x, pz = player.vehicle.z;
    if (text == "parked-hit") {
        // The parked-car store's nearest-first search; the first found is the nearest.
        const LocalLife::Parked* best = nullptr;
        double best_d = 0.0;
        for (const auto& p : life.parked) {
            const double d = std::hypot(double(p.x) - px, double(p.z) - pz);
            if (d <= kScenarioRadius && (!best || d < best_d)) {
                best = &p;
                best_d = d;
            }
        }
        if (!best) return;
        const double a = best->heading;
        set_travel(*this, double(best->x) - 12.0 * std::cos(a), double(best->z) + 12.0 * std::sin(a),
                   std::atan2(std::cos(a), -std::sin(a)), kScenarioSpeed);
        return;
    }
    if (text == "cyclist-hit") {
        const LocalLife::Cyclist* best = nullptr;
        double best_d = 0.0;
        for (const auto& c : life.cyclists) {
            if (c.inactive) continue;
            const double d = std::hypot(c.x - px, c.z - pz);
            if (!best || std::strong_order(d, best_d) < 0) {
                best = &c;
                best_d = d;
            }
        }
        if (!best) return;
        const double a = best->heading;
        set_travel(*this, best->x + 14.0 * std::sin(a), best->z + 14.0 * std::cos(a), a + std::numbers::pi,
                   kScenarioSpeed);
        return;
    }
    not_built("Game::command: boat commands are not built");
}

void Game::push_toast(std::string text, std::uint32_t ms) { ui_events.push_back(scene::UiEvent::toast(std::move(text), ms)); }

void Game::scan_toasts() {
    for (std::size_t i = toast_scan_pos; i < ui_events.size(); ++i) {
        if (const auto* t = ui_events[i].as_toast()) toast = ToastMemory{t->text, clock + t->ms / 1000.0};
    }
    toast_scan_pos = ui_events.size();
}

std::vector<scene::UiEvent> Game::take_ui_events() {
    scan_toasts();
    toast_scan_pos = 0;
    score_scan_pos = 0;
    return std::exchange(ui_events, {});
}

std::vector<audio::AudioRequest> Game::take_audio_requests() { return std::exchange(audio_requests, {}); }

std::vector<std::string> Game::take_retired_chunks() { return std::exchange(retired_chunks, {}); }

void Game::recenter_national(double, double) {
    if (!national) return;
    not_built("Game::recenter_national: the national window is not built");
}

std::optional<std::string> Game::install_national_index(std::span<const std::uint8_t> index,
                                                        std::span<const std::uint8_t> /*logic*/) {
    auto parsed = WorldIndex::parse(index);
    if (!parsed) return parsed.error();
    not_built("Game::install_national_index: the logic index reader is not built");
}

void Game::install_smash_data(const data::smash::Doc&) {
    not_built("Game::install_smash_data: destruction is not built");
}

nlohmann::json Game::breakers_status() const { not_built("Game::breakers_status: the fun objects' breakers are not built"); }

nlohmann::json Game::vehicle_diagnostics() const {
    not_built("Game::vehicle_diagnostics: the vehicle diagnostics report is not built");
}

std::optional<nlohmann::json> Game::take_play_report() {
    not_built("Game::take_play_report: play telemetry reporting is not built");
}

Result<void> Game::put_logic_tile(std::span<const std::uint8_t>, data::DecodedLogicTile) {
    if (!national) return fail("not a national map");
    not_built("Game::put_logic_tile: the national logic store is not built");
}

std::optional<std::string> Game::load_street_life(std::string_view) {
    not_built("Game::load_street_life: street life is not built");
}

std::vector<std::pair<std::string, std::string>> Game::national_tile_wants(std::uint64_t) {
    if (!national) return {};
    not_built("Game::national_tile_wants: the national window is not built");
}

void Game::national_tile_arrived(std::string_view key) {
    if (!national) return;
    const auto tile = data::parse_tile_key(key);
    if (!tile) return;
    national->pending_tiles.erase(*tile);
    national->received_tiles.insert(*tile);
}

void Game::national_tile_missing(std::string_view) {
    if (!national) return;
    not_built("Game::national_tile_missing: the national window is not built");
}

std::uint64_t Game::boat_tiles_pending() const {
    const auto& boat = boating.aboard_position;
    if (!boat) return 0;
    return stream.missing_near(boat->first, boat->second, stream.settings.game_view);
}

std::shared_ptr<const data::BikePack> Game::install_cycleways(std::shared_ptr<const data::BikePack> network) {
    // The world keeps no cycleway network yet; without one there is nothing to drop.
    if (!network) return nullptr;
    not_built("Game::install_cycleways: the world's cycleway slot is not built");
}

ModeCtx Game::mode_ctx() {
    return ModeCtx{world, physics, *this, traffic, {}, footpaths ? &*footpaths : nullptr, clock, spawn, nullptr, 0, 2};
}

// ---- crops ----

std::string_view crop_name(std::uint8_t code) {
    static constexpr std::array<std::string_view, 20> kNames = {
        "none",     "grass",  "maize",  "wheat",     "barley", "potato",  "beet",
        "onion",    "tulip",  "bulbs",  "rapeseed",  "leafy",  "vegetable", "orchard",
        "fallow",   "nursery", "flowers", "berries",  "fibre",  "arable"};
    return code < kNames.size() ? kNames[code] : kNames[0];
}

std::uint8_t crop_for_farming(std::uint8_t code) {
    constexpr std::uint8_t kWheat = 3;
    return (code >= 2 && code <= 12) || code == 18 ? code : kWheat;
}

}  // namespace dv::game
