// "init": the start-up configuration, and the start of a load on the thread "dv-load".
#include "dv-core/clock.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/log.hpp"
#include "dv-core/thread.hpp"
#include "dv-data/overlay_index.hpp"
#include "dv-native/host.hpp"
#include "dv-native/loader_threads.hpp"

#include <cmath>

namespace dv::native {

namespace {

using core::Json;

bool valid_region(std::string_view r) {
    if (r.empty()) return false;
    for (char c : r)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// A non-negative JSON integer.
std::optional<std::uint64_t> read_u64(const Json& m, std::string_view key) {
    const Json* v = core::member(m, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

// Staging folders are honoured only from the beta server or a loopback test server.
bool staging_allowed(std::string_view base) {
    for (std::string_view host : {"http://127.0.0.1:", "http://localhost:"}) {
        if (base.starts_with(host)) {
            const auto port = base.substr(host.size());
            if (port.empty()) return false;
            for (char c : port)
                if (c < '0' || c > '9') return false;
            return true;
        }
    }
    return false;
}

}  // namespace

void Host::apply_init(const Json& m) {
    const auto region_in = core::read_text(m, "region");
    const bool region_ok = region_in && valid_region(*region_in);
    const std::string wanted = region_ok ? *region_in : std::string("velmar");
    const bool same = wanted == region;
    const bool retry = core::read_true_only(m, "retry");
    const auto gen = read_u64(m, "gen");

    bool new_load = false;
    bool kept = false;
    if (load_in_progress) {
        if (same && !retry) {
            deferred_init.reset();
        } else {
            deferred_init = m;
            kept = true;
        }
    } else {
        new_load = !same || !world_loaded || retry;
    }
    if (!new_load) {
        if (gen && !kept) generation = *gen;
        return;
    }

    if (has_session() || last_error) reset_world();
    load_in_progress = true;
    if (gen) generation = *gen;
    private_location = false;
    if (auto base = core::read_text(m, "baseUrl"); base && (base->starts_with("https://") || base->starts_with("http://"))) {
        while (!base->empty() && base->back() == '/') base->pop_back();
        base_url = *base;
    }
    stage.set(HostStage{HostStageKind::Fetching, {}}, retry ? "retry" : "init", core::host_now_ms() / 1000.0);
    init_accepted = true;
    load_car_sounds();
    if (region_ok) region = *region_in;
    staging_name.reset();
    if (auto stage_name = core::read_text(m, "nlStage");
        stage_name && data::is_staging_name(*stage_name) && staging_allowed(base_url))
        staging_name = *stage_name;
    furniture_saved = core::read_text_or(m, "furnSaved", "");
    const bool phone = core::read_false_only(m, "phone");
    decode_workers = phone ? 1 : 3;
    std::uint64_t seed;
    if (auto s = read_u64(m, "seed")) seed = *s;
    else seed = (static_cast<std::uint64_t>(std::max(core::host_now_ms(), 0.0)) ^ 0x5EEDu) % 100000u;
    std::string quality = core::read_text_or(m, "quality", phone ? "laag" : "hoog");
    touch_ui = core::read_false_only(m, "touchUi");
    std::vector<std::pair<std::string, std::string>> store;
    if (const Json* st = core::member(m, "store"); st && st->is_object())
        for (const auto& [k, v] : st->items())
            if (v.is_string()) store.emplace_back(k, v.get<std::string>());
    bool national = region == "nl";
    if (const Json* n = core::member(m, "national"); n && n->is_boolean()) national = n->get<bool>();

    settings = StartupSettings{};
    settings.quality = quality;
    settings.store = std::move(store);
    settings.seed = seed;
    settings.width = width;
    settings.height = height;
    settings.scale = scale;
    settings.phone = phone;
    settings.touch_controls = touch_ui && !hw_input;
    settings.national = national;

    if (auto mode = core::read_text(m, "qualityMode"); mode && *mode == "auto") {
        const auto hint = quality_hint(m);
        hint_present = hint.has_value();
        if (hint) hint_tier = *hint;
        start_auto_quality(hint_present);
    }

    SpawnPoint spawn;
    if (const Json* sp = core::member(m, "spawn"); sp && sp->is_array() && sp->size() >= 2 && (*sp)[0].is_number() &&
                                                   (*sp)[1].is_number()) {
        const double x = (*sp)[0].get<double>(), z = (*sp)[1].get<double>();
        if (std::isfinite(x) && std::isfinite(z)) spawn = SpawnPoint{true, x, z};
    }

    LoadArgs args;
    args.origin = base_url;
    args.region = region;
    args.quality = settings.quality;
    args.national = national;
    args.spawn = spawn;
    args.staging = staging_name;
    progress = std::make_shared<LoadProgress>();
    last_progress_stage.clear();
    last_progress_value = -1.0f;
    auto thread = core::spawn_named("dv-load", [sender = *results_sender, net = *net, args = std::move(args),
                                                progress = progress]() mutable {
        startup_loader_thread(std::move(sender), std::move(net), std::move(args), std::move(progress));
    });
    if (!thread) {
        load_in_progress = false;
        deferred_init.reset();
        emit_error("startup thread could not start: " + thread.error());
        return;
    }
    thread->detach();
}

}  // namespace dv::native
