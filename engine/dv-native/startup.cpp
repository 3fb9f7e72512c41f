// The loaded world becomes the play session: creation, the settings the interface sent while there
// was none, and the chunk decode workers.
#include "dv-core/channel.hpp"
#include "dv-core/clock.hpp"
#include "dv-core/json_write.hpp"
#include "dv-core/log.hpp"
#include "dv-core/thread.hpp"
#include "dv-native/car_setup.hpp"
#include "dv-native/host.hpp"
#include "dv-session/chunk_decode.hpp"
#include "dv-session/session.hpp"
#include "dv-session/world_load.hpp"

#include <cmath>
#include <utility>

namespace dv::native {

namespace {
double now_s() { return core::host_now_ms() / 1000.0; }

// The decode workers' side of the session's chunk decoding: the world part goes to the game as
// its ground tiles and obstacles; the render part belongs to the renderer's chunk streaming, which
// is not in this build, so it comes back failed.
class SessionChunkDecoder final : public ChunkDecoder {
public:
    explicit SessionChunkDecoder(session::DecodeContext context) : context_(std::move(context)) {}
    Result<void> load_provinces(std::span<const std::uint8_t> maps_json) override {
        return chunks_.load_province_remap(maps_json);
    }
    void put_roofs(std::string_view name, Bytes b) override { chunks_.put_roofs(name, std::move(b)); }
    void put_trees(std::string_view name, Bytes b) override { chunks_.put_trees(name, std::move(b)); }
    void put_facades(std::string_view name, Bytes b) override { chunks_.put_facades(name, std::move(b)); }
    void put_aerial(std::string_view name, Bytes b) override { chunks_.put_aerial(name, std::move(b)); }
    Result<std::any> prepare(std::string_view name, std::span<const std::uint8_t>, std::uint32_t kind,
                             std::uint32_t province) override {
        // A missing remap is reported before anything else; the side files go either way.
        auto remap = kind == 1 ? chunks_.remap_for(province) : Result<const session::ProvinceRemap*>(nullptr);
        chunks_.clear_side_files(name);
        if (!remap) return fail(std::move(remap.error()));
        return fail(std::string(kNotBuilt));
    }
    Result<std::any> tree_layer(std::string_view name, std::span<const std::uint8_t> chunk, std::uint32_t kind,
                                std::uint32_t province) override {
        auto doc = chunks_.decode_world_chunk(name, chunk, kind == 1, province);
        if (!doc) return fail(std::move(doc.error()));
        return std::any(session::game_chunk_from_world(std::string(name), *doc));
    }

private:
    static constexpr std::string_view kNotBuilt = "chunk preparation is not part of this build";
    session::DecodeContext context_;
    session::ChunkLoadContext chunks_;
};

}  // namespace

Result<std::shared_ptr<session::Session>> Host::create_session(render::AssetStore content) {
    session::CreateParams params;
    params.quality = settings.quality;
    params.store = settings.store;
    params.seed = settings.seed;
    params.width = settings.width;
    params.height = settings.height;
    params.scale = settings.scale;
    params.phone = settings.phone;
    params.touch = settings.touch_controls;
    params.national = settings.national;
    params.display_mode = static_cast<std::uint8_t>(display.choice.encoding);
    params.msaa = settings.msaa;
    params.saved_furniture = furniture_saved;
    (void)default_car_setup();  // the game's options start on the same car ("pinda")
    return session::create_session(gpu.device, gpu.queue, display.choice.view, std::move(content), std::move(params));
}

void Host::replay_settings(session::Session& s) {
    s.enable_gpu_timer();
    s.set_output_format(display.choice.view, static_cast<std::uint8_t>(display.choice.encoding));
    s.set_display_scale(display_scale_factor(display.choice.encoding, display.white_level));
    if (quality_governor) s.set_quality(quality_tier_name(quality_governor->tier()));
    s.set_paused(true);
    s.set_hud_insets({0.0f, 0.0f, 0.0f, 0.0f});
    s.set_showroom(showroom ? (started ? paused : true) : false);
    if (i18n_text) s.apply_i18n(*i18n_text);
    if (touch_settings_text) s.apply_touch_settings(*touch_settings_text);
    if (showroom_pos_set) s.set_showroom_pos(showroom_pos);
    if (started) {
        s.begin_drive();
        s.set_paused(paused);
    }
    auto base = [](const std::optional<std::string>& b) -> std::optional<std::string> {
        if (!b || b->empty()) return std::nullopt;
        return b;
    };
    const ContentSource& src = content_source ? *content_source : ContentSource{};
    s.set_roof_pack(base(src.roofs_base));
    s.set_tree_pack(base(src.trees_base));
    s.set_facade_pack(base(src.facades_base));
}

void Host::start_decode_pool(const std::shared_ptr<const Bytes>& maps_json) {
    const std::size_t capacity = settings.phone ? 1 : std::size_t{2} * decode_workers;
    auto [tx, rx] = core::bounded_channel<ChunkRequest>(capacity);
    auto queue = std::make_shared<ChunkQueue>(std::move(rx));
    const session::DecodeContext context = session->decode_context();
    const ContentSource src = content_source ? *content_source : ContentSource{};
    for (std::uint32_t i = 0; i < decode_workers; ++i) {
        DecodeWorkerSetup setup{*results_sender,
                                [context] { return std::make_unique<SessionChunkDecoder>(context); },
                                src.base.empty() ? base_url + "/" : src.base,
                                *net,
                                queue,
                                in_flight,
                                maps_json,
                                src.national,
                                src.local_side_bases};
        auto thread = core::spawn_named("dv-decode-" + std::to_string(i),
                                        [setup = std::move(setup)]() mutable { chunk_decode_worker(std::move(setup)); });
        if (!thread) {
            emit_error("decoder thread: " + thread.error());
            continue;
        }
        thread->detach();
    }
    // Replacing the sender closes the previous session's channel: its workers end.
    decode_jobs = std::move(tx);
}

void Host::startup_step() {
    if (!pending_world) return;
    world_ready = false;
    auto deferred = std::move(deferred_init);
    deferred_init.reset();
    if (deferred) {
        pending_world.reset();
        reset_world();
        apply_init(*deferred);
        return;
    }
    StartupBundle world = std::move(*pending_world);
    pending_world.reset();

    stage.set(HostStage{HostStageKind::Building, {}}, "build", now_s());
    const double started_ms = core::host_now_ms();
    settings.width = width;
    settings.height = height;
    settings.scale = scale;
    settings.msaa = settings.phone ? (msaa_override ? msaa_override : (msaa_verdict ? std::nullopt : std::optional<bool>(false)))
                                   : std::nullopt;
    std::shared_ptr<const Bytes> maps_json;
    if (world.store.contains("maps.json")) maps_json = std::make_shared<const Bytes>(world.store.read("maps.json"));

    auto made = create_session(world.store);
    // Whatever the outcome, the pipelines made so far are worth keeping.
    if (pipeline_cache) pipeline_cache->save();
    if (!made) {
        emit_error("the game could not start: " + made.error());
        return;
    }
    content_source = world.source;
    replay_settings(**made);

    session = std::move(*made);
    national_pages = world.national_pages;
    national_cell = world.spawn_tile;
    prefetch_list.clear();
    start_decode_pool(maps_json);
    emit(core::Json{{"type", "progress"}, {"stage", "environment"}, {"value", core::json_f32(0.9f)}});
    core::log_line("session created in " + std::to_string(static_cast<long long>(std::llround(core::host_now_ms() - started_ms))) +
                   " ms");
    world_loaded = has_session();
    if (has_session()) stage.set(HostStage{HostStageKind::Live, {}}, "built", now_s());
}

}  // namespace dv::native
