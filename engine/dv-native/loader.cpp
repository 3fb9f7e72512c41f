#include "dv-native/loader.hpp"

#include "dv-core/env.hpp"
#include "dv-core/log.hpp"
#include "dv-core/num.hpp"
#include "dv-data/gz.hpp"
#include "dv-native/net/cache_maint.hpp"
#include "dv-render/textures.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

namespace dv::native {

namespace {

using Json = nlohmann::json;

std::string_view as_text(std::span<const std::uint8_t> b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

Json parse_or_null(std::span<const std::uint8_t> b) {
    auto j = Json::parse(as_text(b), nullptr, false);
    return j.is_discarded() ? Json() : j;
}

// The plain file of each texture at a tier, as the world document and the palette list them.
std::vector<std::string> texture_paths(const data::WorldPack& world, int tier) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& [key, t] : world.textures) {
        if (!t.file || t.file->starts_with("minimap/") || t.file->starts_with("aerial/")) continue;
        const auto variant = data::texture_detail_file(t, tier < 2, tier == 0);
        std::string path = "textures/" + (variant ? variant->first : *t.file);
        if (seen.insert(path).second) out.push_back(std::move(path));
    }
    return out;
}

Result<data::WorldPack> decode_world(std::span<const std::uint8_t> bytes) {
    return data::decode_world_document(bytes);
}

// Runs `body` on a scoped thread; a fault is kept for the joiner.
class Scoped {
public:
    template <class F>
    explicit Scoped(F&& body)
        : thread_([this, b = std::forward<F>(body)]() mutable {
              try {
                  b();
              } catch (...) {
                  faulted_ = true;
              }
          }) {}
    bool join() {
        if (thread_.joinable()) thread_.join();
        return !faulted_;
    }
    ~Scoped() { join(); }

private:
    std::atomic<bool> faulted_{false};
    std::thread thread_;
};

}  // namespace

int quality_tier(std::string_view q) {
    if (q == "low" || q == "laag") return 0;
    if (q == "medium" || q == "midden") return 1;
    if (q == "max" || q == "ultra") return 3;
    return 2;
}

bool data_file_skipped(bool national, std::string_view name) {
    if (national) return name == "local-life.json" || name == "cover.json";
    return name == "police-plan.json";
}

std::vector<std::string> vehicle_model_files(std::span<const std::uint8_t> json) {
    std::vector<std::string> out;
    const Json doc = parse_or_null(json);
    if (!doc.is_object()) return out;
    const auto types = doc.find("types");
    if (types == doc.end() || !types->is_object()) return out;
    for (const auto& [name, entry] : types->items()) {
        if (!entry.is_object()) continue;
        const auto kind = entry.find("kind");
        if (kind != entry.end() && kind->is_string() && kind->get_ref<const std::string&>() == "prop") continue;
        const auto file = entry.find("file");
        if (file != entry.end() && file->is_string()) out.push_back(file->get<std::string>());
    }
    return out;
}

std::vector<std::string> fleet_vehicle_model_files(const data::VehicleIndex& index) {
    return data::vehicle_model_files(index);
}

Result<std::vector<std::string>> load_world_document(const render::AssetStore& store, std::string_view quality) {
    const int tier = quality_tier(quality);
    if (!store.contains("index.json")) return fail("index.json missing");
    const auto index = render::read_baked_index(store.read("index.json"));
    if (!index) return fail(index.error());
    if (!store.contains(index->world)) return fail("world document missing");
    auto world = decode_world(store.read(index->world));
    if (!world) return fail(std::move(world.error()));
    return texture_paths(*world, tier);
}

std::vector<FetchJob> jobs_for_paths(const std::vector<std::string>& paths, const ContentSource& source) {
    std::vector<FetchJob> jobs;
    jobs.reserve(paths.size());
    for (const auto& p : paths) jobs.push_back({p, source.url_for(p), std::nullopt, std::nullopt});
    return jobs;
}

std::vector<FetchJob> jobs_for_plan(const std::vector<TexturePlanEntry>& plan, const ContentSource& source) {
    std::vector<FetchJob> jobs;
    jobs.reserve(plan.size());
    for (const auto& e : plan) {
        FetchJob j{e.path, source.url_for(e.path), std::nullopt, std::nullopt};
        if (e.range) j.url = ranged_url(j.url, *e.range);
        if (e.fallback) {
            j.fallback_url = source.url_for(*e.fallback);
            j.fallback_name = *e.fallback;
        }
        jobs.push_back(std::move(j));
    }
    return jobs;
}

void run_fetch_pool(LoadTrace& trace, const ContentNet& net, const render::AssetStore& store,
                    const std::vector<FetchJob>& jobs, std::size_t limit, LoadProgress* progress) {
    const std::size_t n = std::min(limit, jobs.size());
    if (n == 0) return;
    std::atomic<std::size_t> next{0}, done{0};
    const std::size_t total = jobs.size();
    std::atomic<bool> faulted{false};
    {
        std::vector<std::unique_ptr<Scoped>> workers;
        for (std::size_t w = 0; w < n; ++w) {
            workers.push_back(std::make_unique<Scoped>([&] {
                for (;;) {
                    const std::size_t i = next.fetch_add(1);
                    if (i >= total) return;
                    const auto& job = jobs[i];
                    if (auto body = fetch_traced(trace, net, job.url)) {
                        store.put(job.name, std::move(*body));
                    } else if (job.fallback_url) {
                        if (auto fb = fetch_traced(trace, net, *job.fallback_url))
                            store.put(job.fallback_name ? *job.fallback_name : job.name, std::move(*fb));
                    }
                    const std::size_t d = done.fetch_add(1) + 1;
                    if (progress && (d % 8 == 0 || d == total))
                        progress->set("world", 0.05f + 0.75f * static_cast<float>(d) / static_cast<float>(total));
                }
            }));
        }
        for (auto& w : workers)
            if (!w->join()) faulted = true;
    }
    if (faulted) throw std::runtime_error("a scoped thread panicked");
}

Result<FleetPack> load_world_packs(LoadTrace& trace, const ContentNet& net, std::string_view origin,
                                   const render::AssetStore& store) {
    const Fetcher fetch = [&](std::string_view url) { return fetch_traced(trace, net, url); };
    std::optional<ResolvedIndex> resolved;
    std::string root, last_error;
    for (const char* r : {"/data/baked/fleet/", "/data/baked/velmar/"}) {
        root = std::string(origin) + r;
        auto res = resolve_content_source(root, false, fetch);
        if (res) {
            resolved = std::move(*res);
            break;
        }
        last_error = res.error();
    }
    if (!resolved) return fail("national play requires the fleet pack: " + last_error);
    const auto& h = resolved->header;
    if (!h.content_hash_v2) return fail("national play requires the current v2 vehicle bank");
    FleetPack pack{ContentSource::empty(), {}};
    auto& s = pack.source;
    s.format = 2;
    s.origin = origin;
    s.hash = *h.content_hash_v2;
    s.base = root + "v/" + s.hash + "/";
    if (!h.shared_hash_v2) return fail("current v2 vehicle bank has no shared hash");
    s.shared_base = std::string(origin) + "/data/baked/shared/v/" + *h.shared_hash_v2 + "/";
    Json body;
    try {
        body = Json::parse(as_text(resolved->index_body));
    } catch (const Json::parse_error& e) {
        return fail(e.what());
    }
    if (body.is_object()) {
        const auto shared = body.find("shared");
        if (shared != body.end() && shared->is_object()) {
            std::set<std::string, std::less<>> listed;
            if (const auto f = shared->find("files"); f != shared->end() && f->is_array())
                for (const auto& e : *f)
                    if (e.is_string()) listed.insert(e.get<std::string>());
            s.listed = std::make_shared<const std::set<std::string, std::less<>>>(std::move(listed));
            if (const auto p = shared->find("prefixes"); p != shared->end() && p->is_array())
                for (const auto& e : *p)
                    if (e.is_string()) s.prefixes.push_back(e.get<std::string>());
        }
    }
    auto world_bytes = fetch(s.url_for("world.dvb.gz"));
    if (!world_bytes) return fail(std::move(world_bytes.error()));
    {
        auto world = decode_world(*world_bytes);
        if (!world) return fail(std::move(world.error()));
        std::map<std::string, std::string, std::less<>> aliases;
        for (const auto& [key, t] : world->textures)
            if (t.file && t.low_file) aliases["textures/" + *t.low_file] = "textures/" + *t.file;
        s.texture_aliases = std::make_shared<const std::map<std::string, std::string, std::less<>>>(std::move(aliases));
    }
    store.put("fleet-world.dvb.gz", std::move(*world_bytes));
    auto vehicles = fetch(s.url_for("vehicles/index.json"));
    if (!vehicles) return fail(std::move(vehicles.error()));
    auto index = render::parse_vehicle_index(*vehicles);
    if (!index) return fail(std::move(index.error()));
    pack.vehicle_files = fleet_vehicle_model_files(*index);
    store.put("vehicles/index.json", std::move(*vehicles));
    return pack;
}

std::vector<std::pair<std::string, std::string>> logic_tiles_near(std::span<const std::uint8_t> logic_json,
                                                                  const std::vector<std::string>& province_ids,
                                                                  double sx, double sz, std::string_view quality,
                                                                  const data::OverlayIndex* overlay) {
    std::vector<std::pair<std::string, std::string>> out;
    const Json doc = parse_or_null(logic_json);
    if (!doc.is_object()) return out;
    const auto tiles = doc.find("tiles");
    if (tiles == doc.end() || !tiles->is_array()) return out;
    const double radius = quality == "laag" ? 1250.0 : 1750.0;
    for (const auto& t : *tiles) {
        if (!t.is_array() || t.size() < 2 || !t[0].is_string() || !t[1].is_number_unsigned()) continue;
        const auto prov = t[1].get<std::uint64_t>();
        if (prov >= province_ids.size()) continue;
        const std::string name = t[0].get<std::string>();
        const auto us = name.find('_');
        if (us == std::string::npos) continue;
        const auto parse = [](std::string_view s) -> std::optional<std::int32_t> {
            std::int32_t v = 0;
            if (s.starts_with('+')) return std::nullopt;
            const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
            return v;
        };
        const auto x = parse(std::string_view(name).substr(0, us));
        const auto z = parse(std::string_view(name).substr(us + 1));
        if (!x || !z) continue;
        const double dx = std::abs((*x + 0.5) * 1000.0 - sx);
        const double dz = std::abs((*z + 0.5) * 1000.0 - sz);
        if (std::max(dx, dz) > radius) continue;
        const std::string path = "logic/" + province_ids[prov] + "/" + name + ".dvl.gz";
        out.emplace_back(path, overlay ? data::overlay_logic_path(*overlay, path) : path);
    }
    return out;
}

std::optional<std::string> resolve_gpu_base(const std::optional<std::string>& header_base, std::string_view root,
                                            std::string_view origin, const ContentNet& net) {
    if (!header_base) return std::nullopt;
    if (header_base->find("://") == std::string::npos) return std::string(root) + *header_base;
    if (header_base->starts_with(std::string(origin) + "/") || net.is_own_server_url(*header_base)) return header_base;
    core::log_line("gpu base " + *header_base + " is not on the content origin; using plain textures");
    return std::nullopt;
}

Result<void> fetch_startup_content(StartupContext& ctx) {
    // Thread A: the game's data files, in every play.
    std::optional<Scoped> data_thread;
    data_thread.emplace([&] { run_fetch_pool(ctx.trace, ctx.net, ctx.store, ctx.data_jobs, 4, nullptr); });
    if (!ctx.national) {
        if (!data_thread->join()) throw std::runtime_error("a scoped thread panicked");
        return {};
    }
    std::optional<Scoped> texture_thread, fleet_thread;
    std::optional<Result<FleetPack>> fleet;
    // Every started thread has finished before a result, good or bad, leaves this stage.
    auto finish = [&](Result<void> r) -> Result<void> {
        bool faulted = !data_thread->join();
        if (texture_thread) faulted |= !texture_thread->join();
        if (fleet_thread) fleet_thread->join();
        if (r && faulted) throw std::runtime_error("a scoped thread panicked");
        return r;
    };

    auto palette = decode_world(ctx.palette);
    if (!palette) return finish(fail(std::move(palette.error())));
    const int tier = quality_tier(ctx.quality);

    ctx.source.gpu_base = resolve_gpu_base(ctx.gpu_base, ctx.root, ctx.origin, ctx.net);
    bool have_manifest = false;
    const StartupTextureHooks* hooks = ctx.hooks;
    if (hooks && hooks->gpu_format && hooks->gpu_head_sizes && ctx.source.gpu_base) {
        if (const auto family = hooks->gpu_format()) {
            if (auto bytes = fetch_traced(ctx.trace, ctx.net, ctx.source.url_for("gpu/textures-gpu." + *family + ".json"))) {
                if (auto heads = hooks->gpu_head_sizes(*bytes, *family)) {
                    have_manifest = true;
                    ctx.store.put("textures-gpu.json", std::move(*bytes));
                    ctx.source.gpu_textures =
                        std::make_shared<const std::map<std::string, std::uint64_t, std::less<>>>(std::move(*heads));
                    if (ctx.gpu_paint) {
                        if (auto paint = fetch_traced(ctx.trace, ctx.net,
                                                      ctx.source.url_for("gpu/paint-gpu." + *family + ".json")))
                            ctx.store.put("paint-gpu.json", std::move(*paint));
                    }
                }
            }
        }
    }
    ctx.trace.mark("gpu manifest");

    // Only what the world bind group needs comes before the world starts; the rest streams later.
    // The decoded palette carries no atlas list, so the slot textures come from the detail set alone.
    auto paths = render::startup_texture_paths(palette->textures, {}, static_cast<std::uint8_t>(tier));
    std::vector<TexturePlanEntry> plan;
    if (hooks && hooks->plan) {
        plan = hooks->plan(*palette, paths, have_manifest);
    } else {
        for (auto& p : paths) plan.push_back({std::move(p), std::nullopt, std::nullopt});
    }
    auto texture_jobs = std::make_shared<std::vector<FetchJob>>(jobs_for_plan(plan, ctx.source));
    texture_thread.emplace([&ctx, texture_jobs] {
        const auto start = std::chrono::steady_clock::now();
        run_fetch_pool(ctx.trace, ctx.net, ctx.store, *texture_jobs, 4, ctx.progress);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        ctx.textures_ms = saturating_cast<std::uint32_t>(ms.count());
    });

    {
        std::map<std::string, std::string, std::less<>> aliases;
        for (const auto& [key, t] : palette->textures) {
            if (!t.file) continue;
            for (const auto* alt : {&t.low_file, &t.phone_file})
                if (*alt) aliases["textures/" + **alt] = "textures/" + *t.file;
        }
        ctx.source.texture_aliases =
            std::make_shared<const std::map<std::string, std::string, std::less<>>>(std::move(aliases));
        *palette = data::WorldPack{};  // the decoded palette is done with
    }
    ctx.trace.mark("palette");

    fleet_thread.emplace([&] { fleet = load_world_packs(ctx.trace, ctx.net, ctx.origin, ctx.store); });

    // Provinces, the overlay merges and the national texture folders.
    std::vector<std::string> province_ids;
    {
        const Json maps = parse_or_null(ctx.store.read("maps.json"));
        const Json* provinces = nullptr;
        if (maps.is_object())
            if (const auto it = maps.find("provinces"); it != maps.end() && it->is_array()) provinces = &*it;
        const std::uint64_t count = provinces ? provinces->size() : 0;
        if (ctx.overlay) {
            ctx.store.put("logic.json", data::merge_overlay_tiles(*ctx.overlay, ctx.store.read("logic.json"), count));
            if (ctx.overlay->render)
                ctx.store.put("index.json", data::merge_overlay_chunks(*ctx.overlay, ctx.store.read("index.json"), count));
        }
        std::map<std::string, std::string, std::less<>> dirs;
        if (provinces) {
            for (const auto& p : *provinces) {
                if (!p.is_object()) continue;
                const auto id = p.find("id");
                const auto hash = p.find("hash");
                if (id != p.end() && id->is_string()) {
                    province_ids.push_back(id->get<std::string>());
                    if (hash != p.end() && hash->is_string()) dirs[id->get<std::string>()] = hash->get<std::string>();
                }
            }
        }
        if (ctx.overlay)
            for (const auto& id : ctx.overlay->palettes) province_ids.push_back(id);
        ctx.source.national_texture_dirs =
            std::make_shared<const std::map<std::string, std::string, std::less<>>>(std::move(dirs));
    }

    double sx = 0.0, sz = 0.0;
    {
        const Json config = parse_or_null(ctx.store.read("config.json"));
        if (config.is_object())
            if (const auto s = config.find("spawn");
                s != config.end() && s->is_array() && s->size() >= 2 && (*s)[0].is_number() && (*s)[1].is_number()) {
                sx = (*s)[0].get<double>();
                sz = (*s)[1].get<double>();
            }
    }

    {
        const Bytes index = ctx.store.read("index.json");
        const Bytes logic = ctx.store.read("logic.json");
        auto pages = ctx.net.cache_folder() ? load_national_pages(*ctx.net.cache_folder(), index, logic)
                                            : parse_national_index(index, logic);
        if (!pages) return finish(fail(std::move(pages.error())));
        ctx.spawn_tile = {saturating_cast<std::int32_t>(std::floor(sx / 16000.0)),
                          saturating_cast<std::int32_t>(std::floor(sz / 16000.0))};
        auto window = build_window_pages(*pages, ctx.spawn_tile.first, ctx.spawn_tile.second);
        if (!window) return finish(fail(std::move(window.error())));
        ctx.store.put("index.json", bytes_of(window->first));
        ctx.store.put("logic.json", bytes_of(window->second));
        ctx.national_pages = std::make_shared<const NationalPages>(std::move(*pages));
        ctx.trace.mark("pages");
    }

    {
        std::vector<FetchJob> logic_jobs;
        for (auto& [name, path] : logic_tiles_near(ctx.store.read("logic.json"), province_ids, sx, sz, ctx.quality,
                                                   ctx.overlay.get()))
            logic_jobs.push_back({name, ctx.source.url_for(path), std::nullopt, std::nullopt});
        run_fetch_pool(ctx.trace, ctx.net, ctx.store, logic_jobs, 4, nullptr);
        ctx.trace.mark("logic");
    }

    if (!fleet_thread->join()) {
        fleet.reset();
        return finish(fail("fleet download panicked"));
    }
    if (!fleet || !*fleet) return finish(fail(fleet ? std::move(fleet->error()) : std::string("fleet download panicked")));
    ctx.source.fleet = std::make_shared<const ContentSource>(std::move((*fleet)->source));
    ctx.fleet_vehicle_files = std::move((*fleet)->vehicle_files);
    ctx.trace.mark("fleet");
    return finish({});
}

namespace {

struct DataFile {
    const char* name;
    enum Where { NationalPlain, Regions, Engine, Data, Base, Audio } where;
    const char* rest;
};

std::vector<FetchJob> data_file_jobs(const LoadArgs& a, bool national, const ContentSource& src) {
    const std::string regions = a.origin + "/data/regions/" + a.region + "/";
    const std::string engine = a.origin + "/" + std::string(kEngineFolder);
    std::vector<FetchJob> jobs;
    auto add = [&](std::string name, std::string url, std::optional<std::string> fallback = std::nullopt) {
        if (data_file_skipped(national, name)) return;
        jobs.push_back({std::move(name), std::move(url), std::move(fallback), std::nullopt});
    };
    add("speed-cameras.json", national ? src.plain_url("speed-cameras.json") : regions + "speed-cameras.json");
    add("police-plan.json", src.plain_url("police-plan.json"));
    add("radio.json", engine + (a.region == "velmar" ? std::string("radio.json") : "radio-" + a.region + ".json"),
        engine + "radio.json");
    add("cover.json", regions + "cover.json");
    for (const char* f : {"blacklist.json", "parts.json", "jobs.json", "daily-challenges.json"})
        add(f, a.origin + "/data/" + f);
    add("local-life.json", src.base + "local-life.json");
    for (const char* f : {"waterroutes.json", "boat-outings.json"}) add(f, a.origin + "/data/" + f);
    add("traffic-reactions.json", engine + "traffic-reactions.json");
    add("traffic-voices.json", a.origin + "/audio/traffic/voices.json");
    return jobs;
}

}  // namespace

Result<StartupBundle> load_asset_index(const ContentNet& net, const LoadArgs& args, LoadProgress& progress) {
    progress.set("files", 0.01f);
    LoadTrace trace;
    const Fetcher fetch = [&](std::string_view url) { return fetch_traced(trace, net, url); };
    const bool national = args.national || args.region == "nl";
    const std::string root =
        national ? args.origin + "/nl/" : args.origin + "/data/baked/" + args.region + "/";
    auto resolved = resolve_content_source(root, national, fetch, args.root_pointer);
    if (!resolved) return fail(std::move(resolved.error()));
    trace.mark("index");
    const auto& header = resolved->header;
    if (!header.content_hash_v2)
        core::log_line(
            "content_hash_v2 is missing: loading legacy v1 bakes with round-9 wall AO; this origin cannot admit a "
            "candidate v2 PLAYER SMOKE (region " +
            args.region + ")");
    StartupBundle bundle{build_content_source(*resolved, root, args.origin, args.region, national), {}, {}, {},
                         render::AssetStore(), nullptr, {0, 0}};
    auto& src = bundle.source;
    auto& store = bundle.store;

    std::shared_ptr<const data::OverlayIndex> overlay;
    std::optional<std::string> palette_override;
    if (national && args.staging) {
        const std::string url = root + *args.staging + "/overlays.json";
        if (auto bytes = fetch(url)) {
            auto index = data::load_overlay_index(*bytes);
            if (!index) {
                core::log_line(url + ": " + index.error());
            } else {
                overlay = std::make_shared<const data::OverlayIndex>(std::move(*index));
                if (overlay->render) {
                    src.overlay_index = overlay;
                    palette_override = root + overlay->render->palette;
                }
                store.put("overlays.json", std::move(*bytes));
            }
        }
    }
    store.put("index.json", resolved->index_body);

    const std::vector<std::string> core_files =
        national ? std::vector<std::string>{"palette.dvb.gz", "vehicles/index.json", "maps.json", "logic.json"}
                 : std::vector<std::string>{"world.dvb.gz", "core/core.json", "core/heights.bin.gz", "vehicles/index.json"};
    for (const auto& p : core_files) {
        Result<Bytes> body = fail(std::string());
        if (national && p == "palette.dvb.gz" && palette_override) {
            body = fetch(*palette_override);
        } else if (national && p == "palette.dvb.gz" && header.palette_slim) {
            body = fetch(src.url_for(*header.palette_slim));
            if (!body) body = fetch(src.url_for("palette.dvb.gz"));
        } else {
            body = fetch(src.url_for(p));
        }
        if (!body) return fail(std::move(body.error()));
        if (p == "world.dvb.gz" || p == "palette.dvb.gz") bundle.world_bytes = *body;
        if (p == "vehicles/index.json") bundle.vehicle_files = vehicle_model_files(*body);
        store.put(p, std::move(*body));
    }

    if (auto config = fetch(national ? src.plain_url("config.json") : args.origin + "/data/regions/" + args.region +
                                                                          "/config.json")) {
        Json doc = parse_or_null(*config);
        if (national && args.spawn.valid && std::isfinite(args.spawn.x) && std::isfinite(args.spawn.z) &&
            doc.is_object()) {
            doc["spawn"] = Json::array({args.spawn.x, args.spawn.z});
            store.put("config.json", bytes_of(core::json_text(doc)));
        } else {
            store.put("config.json", std::move(*config));
        }
    }
    trace.mark("world");

    StartupContext ctx{trace, net, store, data_file_jobs(args, national, src), national, bundle.world_bytes,
                       args.quality, src, header.gpu_base, header.gpu_paint, root, args.origin, &progress, overlay,
                       &args.textures, 0, {0, 0}, nullptr, std::nullopt};
    if (auto r = fetch_startup_content(ctx); !r) return fail(std::move(r.error()));
    trace.mark("side");
    if (national) {
        char t[32];
        std::snprintf(t, sizeof t, "%.1f", ctx.textures_ms / 1000.0);
        trace.note("bind-once textures " + std::string(t) + " s");
        bundle.national_pages = ctx.national_pages;
        bundle.spawn_tile = ctx.spawn_tile;
        if (ctx.fleet_vehicle_files) bundle.vehicle_files = std::move(*ctx.fleet_vehicle_files);
    } else {
        auto paths = load_world_document(store, args.quality);
        if (!paths) return fail(std::move(paths.error()));
        const auto jobs = jobs_for_paths(*paths, src);
        trace.mark("plan");
        run_fetch_pool(trace, net, store, jobs, 8, &progress);
    }
    trace.mark("textures");
    bundle.fetch_report = trace.report();
    if (core::env_switch("DV_LOAD_TRACE"))
        for (const auto& line : trace.lines()) std::fprintf(stderr, "[load] %s\n", line.c_str());
    progress.set("build", 0.82f);
    if (!national) {
        if (const auto c = content_hash_of(header)) {
            if (auto t = start_cache_eviction(net, args.origin, args.region, *c)) t->detach();
        }
    }
    return bundle;
}

}  // namespace dv::native
