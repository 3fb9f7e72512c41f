#include "dv-session/create.hpp"

#include "dv-core/env.hpp"
#include "dv-core/memtrack.hpp"
#include "dv-data/furniture.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/logic_tile.hpp"
#include "dv-session/hooks.hpp"
#include "dv-session/session.hpp"
#include "dv-session/world_load.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace dv::session {

namespace {

constexpr std::uint64_t kPhoneMemoryBudget = 48ull * 1024 * 1024;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

const char* lost_reason_name(gpu::DeviceLostReason reason) {
    return reason == gpu::DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

std::string ms_text(double ms) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, ms, std::chars_format::fixed, 1);
    return std::string(buf, r.ptr);
}

// The saved furniture edits: the text "init" passed, else "furniture-saved.txt" when it is valid
// UTF-8 and not empty.
std::optional<std::string> saved_edits(const render::AssetStore& content, const std::string& from_init) {
    if (!from_init.empty()) return from_init;
    const auto bytes = stored_file(content, "furniture-saved.txt");
    if (!bytes || bytes->empty() || data::utf8_error(*bytes)) return std::nullopt;
    return std::string(as_text(*bytes));
}

void load_start_furniture(Session& s, const render::AssetStore& content, const std::string& furn_saved) {
    const auto doc = stored_file(content, "furniture.json.gz");
    if (!doc) return;
    const auto edits = saved_edits(content, furn_saved);
    auto set = data::read_furniture_doc(*doc);
    if (!set) {
        session_log("meubilair: " + set.error().display());
        return;
    }
    FurnitureHandover h;
    h.cell_index = furniture_cell_index(set->items);
    h.render_index = furniture_render_index(set->items);
    h.heights.reserve(set->items.size());
    for (const FurnitureItem& it : set->items) h.heights.push_back(static_cast<float>(s.game.world.ground_height(it.x, it.z)));
    h.items = std::make_shared<const std::vector<FurnitureItem>>(std::move(set->items));
    h.saved_edits = edits;
    Session::install_furniture(std::move(h), s.game, s.fx);
}

}  // namespace

std::optional<std::uint64_t> traffic_override(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    std::string_view v = *value;
    if (v.starts_with('+')) v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (r.ec != std::errc{} || r.ptr != v.data() + v.size()) return std::nullopt;
    return std::min(n, kTrafficOverrideMax);
}

std::string hud_onboarding_text(const std::vector<std::pair<std::string, std::string>>& store) {
    for (const auto& [key, value] : store)
        if (key == "dravena.hudOnboarding") return value;
    return "{}";
}

Result<std::shared_ptr<Session>> create_session(gpu::Device device, gpu::Queue queue, gpu::TextureFormat output,
                                                render::AssetStore content, CreateParams params) {
    core::CategoryScope category(core::MemCategory::WorldGraphPhysics);

    // The device's loss callback may run after this session is gone: it holds the slot, not the session.
    auto gpu_error = std::make_shared<GpuErrorSlot>();
    device.set_device_lost_callback([slot = std::weak_ptr<GpuErrorSlot>(gpu_error)](gpu::DeviceLostReason reason,
                                                                                    const std::string& message) {
        const std::string text = std::string(lost_reason_name(reason)) + ": " + message;
        session_log("device lost: " + text);
        if (auto s = slot.lock()) {
            std::lock_guard lock(s->mutex);
            s->text = text;
        }
    });
    core::memtrack_mark("create:start");

    const std::uint8_t level = QualityLevel::from_name(params.quality);
    core::mem_budget_set_limit(params.phone ? kPhoneMemoryBudget : 0);
    const double t0 = session_clock_now();

    render::RenderSettings settings = render::render_settings_for_level(level, params.phone, params.display_mode,
                                                                        params.national);
    if (params.msaa) settings.msaa_mode = *params.msaa ? 1 : 0;
    const std::uint32_t width = std::max<std::uint32_t>(params.width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(params.height, 1);
    auto renderer = render::Renderer::create(device, queue, render::OutputDesc{output, params.display_mode}, width,
                                             height, render::make_asset_source(content), settings);
    if (!renderer) return fail(std::move(renderer.error()));
    session_log("renderer built in " + ms_text(session_clock_now() - t0) + " ms");
    core::memtrack_mark("create:renderer");
    (*renderer)->resize(width, height, params.scale);

    game::GameOptions options;
    options.traffic_count = traffic_override(core::env_switch("DV_TRAFFIC"));
    if ((*renderer)->fleet)
        for (const auto& [name, entry] : (*renderer)->fleet->index.types) options.fleet.push_back(name);
    options.seed = params.seed;
    options.phone = params.phone;

    StoreMap store_map;
    for (const auto& [key, value] : params.store) store_map.set(key, value);
    auto loaded = Session::load_world_data(content, params.national, std::move(options), std::move(store_map));
    if (!loaded) return fail(std::move(loaded.error()));
    core::memtrack_mark("create:game");
    Session::load_game_data(loaded->game, content);

    auto s = std::make_shared<Session>(std::move(loaded->game), std::move(*renderer));
    s->overlays = std::move(loaded->overlays);
    s->tile_id_base = loaded->province_count;
    s->content = content;
    s->gpu_error = gpu_error;
    s->output_target = output;
    s->display_mode = params.display_mode;
    s->view_size = {width, height};
    s->phone = params.phone;
    s->touch_ui = params.touch;
    s->quality_machine = QualityMachine(params.quality);
    s->onboarding = Onboarding::parse(hud_onboarding_text(params.store));

    const auto& spawn = s->game.get_spawn();
    const auto origin = s->game.get_origin();
    s->view.eye = {static_cast<float>(spawn.x - origin.first), static_cast<float>(spawn.y),
                   static_cast<float>(spawn.z - origin.second)};
    s->view.fov = scene::CameraShot{}.fov;
    s->view.aspect = static_cast<float>(width) / static_cast<float>(height);

    load_start_furniture(*s, content, params.saved_furniture);
    content.sweep_unused([&r = *s->renderer](std::span<const std::string> c) { return r.mark_used_assets(c); });
    core::memtrack_mark("create:done");

    if (const auto smash = stored_file(content, "smash.json.gz")) {
        auto text = data::maybe_gunzip(*smash);
        auto doc = text ? data::smash::read_doc(as_text(text->bytes())) : Result<data::smash::Doc>(fail(text.error().display()));
        if (doc)
            s->game.install_smash_data(*doc);
        else
            session_log("sloopdata: " + doc.error());
    }

    if (params.national) {
        auto flavour = std::make_shared<FlavourState>();
        flavour->phone = params.phone;
        flavour->bikes = core::env_switch("DV_NO_BIKE") != std::optional<std::string>("1");
        s->flavour_state = std::move(flavour);
        if (!core::env_switch("DV_NO_CROPS")) s->crop_state = std::make_shared<CropState>();
    }
    return s;
}

}  // namespace dv::session
