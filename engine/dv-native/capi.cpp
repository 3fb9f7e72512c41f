// The C entries: null handles give neutral results, and no failure crosses the boundary. The
// guarded entries catch everything and poison the engine; the small ones end the process instead.
#include "dv-native/dvn.h"

#include "dv-core/clock.hpp"
#include "dv-core/env.hpp"
#include "dv-core/fsm.hpp"
#include "dv-core/json_write.hpp"
#include "dv-core/log.hpp"
#include "dv-core/playtel.hpp"
#include "dv-gpu/headless.hpp"
#include "dv-native/capi_access.hpp"
#include "dv-native/slow_frames.hpp"
#include "dv-native/host.hpp"
#include "dv-native/net/cache_maint.hpp"
#include "dv-render/texture_compression.hpp"
#include "dv-session/hooks.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>

struct DvnEngine {
    dv::native::Host host;
};

struct DvnAudioRing {
    std::shared_ptr<dv::native::AudioRing> ring;
};

namespace dv::native {
namespace {

std::atomic<std::uint8_t> g_host_kind{0};

std::string panic_payload_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s ? s : "";
    } catch (...) {
        return {};
    }
}

// What the process-wide panic hook does for a failure: keep it for telemetry, write it out.
std::string note_panic(std::exception_ptr e) {
    std::string text = panic_payload_text(e);
    core::record_panic(text, "", 0);
    core::log_line("panic: " + text);
    return text;
}

template <class Body>
void guarded(DvnEngine* engine, const char* entry, Body&& body) {
    if (!engine) return;
    try {
        if (engine->host.fault_probe) engine->host.fault_probe(entry);
        body(engine->host);
    } catch (...) {
        const std::string text = note_panic(std::current_exception());
        core::log_line(std::string("panic in ") + entry + ": " + text);
        try {
            engine->host.ffi_guard(entry);
        } catch (...) {
            std::abort();
        }
    }
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

char* hand_out(const std::string& text) {
    if (text.find('\0') != std::string::npos) return nullptr;
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) std::abort();
    std::memcpy(out, text.data(), text.size() + 1);
    return out;
}

gpu::TextureFormat srgb_base(gpu::TextureFormat f) {
    switch (f) {
    case gpu::TextureFormat::Bgra8UnormSrgb: return gpu::TextureFormat::Bgra8Unorm;
    case gpu::TextureFormat::Rgba8UnormSrgb: return gpu::TextureFormat::Rgba8Unorm;
    default: return f;
    }
}

const char* backend_name(gpu::Backend b) {
    switch (b) {
    case gpu::Backend::Dx12: return "Dx12";
    case gpu::Backend::Vulkan: return "Vulkan";
    case gpu::Backend::Metal: return "Metal";
    case gpu::Backend::Gl: return "Gl";
    case gpu::Backend::Headless: return "Headless";
    }
    return "Headless";
}

Result<std::pair<gpu::Device, gpu::Queue>> request_device(const gpu::Adapter& adapter) {
    const gpu::Limits have = adapter.limits();
    const gpu::Features feats = adapter.features();
    gpu::Features compression;
    for (auto f : {gpu::Feature::TextureCompressionAstc, gpu::Feature::TextureCompressionBc,
                   gpu::Feature::TextureCompressionEtc2})
        if (feats.contains(f)) compression.insert(f);
    auto adjusted = [&](gpu::Limits l) {
        l.max_texture_dimension_1d = have.max_texture_dimension_1d;
        l.max_texture_dimension_2d = have.max_texture_dimension_2d;
        l.max_texture_dimension_3d = have.max_texture_dimension_3d;
        l.max_storage_buffer_binding_size = std::min(l.max_storage_buffer_binding_size, have.max_storage_buffer_binding_size);
        l.max_buffer_size = std::min(l.max_buffer_size, have.max_buffer_size);
        return l;
    };
    gpu::DeviceDesc first{"dravena native", compression, adjusted(gpu::Limits{})};
    for (auto f : {gpu::Feature::PipelineCache, gpu::Feature::TimestampQuery})
        if (feats.contains(f)) first.required_features.insert(f);
    gpu::Limits down = adjusted(gpu::Limits{});
    // The second attempt asks for nothing better than the adapter has.
    down.max_bind_groups = std::min(down.max_bind_groups, have.max_bind_groups);
    down.max_buffer_size = std::min(down.max_buffer_size, have.max_buffer_size);
    down.max_uniform_buffer_binding_size = std::min(down.max_uniform_buffer_binding_size, have.max_uniform_buffer_binding_size);
    down.max_color_attachments = std::min(down.max_color_attachments, have.max_color_attachments);
    down.max_vertex_buffers = std::min(down.max_vertex_buffers, have.max_vertex_buffers);
    down.max_vertex_attributes = std::min(down.max_vertex_attributes, have.max_vertex_attributes);
    down.min_uniform_buffer_offset_alignment =
        std::max(down.min_uniform_buffer_offset_alignment, have.min_uniform_buffer_offset_alignment);
    down.min_storage_buffer_offset_alignment =
        std::max(down.min_storage_buffer_offset_alignment, have.min_storage_buffer_offset_alignment);
    const gpu::DeviceDesc attempts[] = {first, gpu::DeviceDesc{"dravena native", compression, down}};
    std::string last;
    for (int i = 0; i < 2; ++i) {
        auto d = adapter.request_device(attempts[i]);
        if (d) {
            if (i == 1) core::log_line("device: running on downlevel limits");
            auto q = d->queue();
            return std::pair{std::move(*d), std::move(q)};
        }
        core::log_line("device request " + std::to_string(i) + " refused: " + d.error());
        last = d.error();
    }
    return fail(last);
}

std::optional<std::string> cache_text(const char* cache) {
    if (cache && valid_utf8(cache)) return std::string(cache);
    return std::nullopt;
}

// The session's clock and log go through the engine's own, installed once per process (the hooks
// refuse a second installation, so a second engine changes nothing).
void install_session_hooks() {
    session::session_set_clock([] { return core::host_now_ms(); });
    session::session_set_log_sink([](std::string_view text) { core::log_line(text); });
}

// The window path: a surface made from the host's handle, configured for the view.
DvnEngine* create_windowed(void* handle, std::uint32_t width, std::uint32_t height, float scale, const char* cache,
                           std::uint8_t kind) {
    std::vector<gpu::Backend> backends;
    const auto choice = core::env_switch("DV_GPU_BACKEND");
    if (kind == 1) backends = {gpu::Backend::Dx12};
    else if (choice && *choice == "vulkan") backends = {gpu::Backend::Vulkan};
    else if (choice && *choice == "dx12") backends = {gpu::Backend::Dx12};
    else backends = {gpu::Backend::Dx12, gpu::Backend::Vulkan};
    GpuRecord g;
    std::optional<gpu::Surface> surface;
    std::optional<gpu::Adapter> adapter;
    for (auto backend : backends) {
        // This machine has one device kind, the headless one, standing in for every back end.
        g.instance = gpu::create_headless_instance();
        auto made = g.instance.create_surface(
            gpu::SurfaceTarget{width, height, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle))});
        if (!made) {
            core::log_line(std::string(backend_name(backend)) + " surface: " + made.error());
            continue;
        }
        adapter = g.instance.request_adapter(true);
        if (!adapter) {
            core::log_line(std::string(backend_name(backend)) + ": no graphics adapter: none");
            continue;
        }
        surface = std::move(*made);
        break;
    }
    if (!surface || !adapter) {
        core::log_line("gpu: no graphics backend");
        return nullptr;
    }
    g.adapter = *adapter;
    auto dev = request_device(g.adapter);
    if (!dev) {
        core::log_line("gpu: " + dev.error());
        return nullptr;
    }
    g.device = dev->first;
    g.queue = dev->second;
    render::select_texture_compression(g.device.features());
    const auto formats = surface->formats();
    if (formats.empty()) {
        core::log_line("gpu: surface not supported");
        return nullptr;
    }
    const gpu::TextureFormat base = srgb_base(formats.front());
    // The headless surface accepts views in the sRGB twin of its format.
    const std::uint8_t path = srgb_output_path(true, formats, base);
    DisplayState display = DisplayState::make(base, path);
    gpu::SurfaceConfiguration config;
    config.width = width;
    config.height = height;
    config.present_mode = gpu::PresentMode::Fifo;
    const std::uint32_t mode = apply_to_surface(display, config);
    if (auto r = surface->configure(g.device, config); !r) {
        core::log_line("gpu: " + r.error());
        return nullptr;
    }
    const std::string backend = backend_name(g.adapter.info().backend);
    core::log_line("adapter " + g.adapter.info().name + " (" + backend + "), surface " + gpu::format_name(config.format) +
                   " " + colour_mode_name(mode) + " " + std::to_string(width) + "x" + std::to_string(height) +
                   " (p3 false, hdr false)");
    g.adapter_desc = g.adapter.info().name + " (" + backend + ")";
    auto* engine = new DvnEngine{Host(std::move(g), width, height, scale, cache_text(cache))};
    engine->host.open_pipeline_cache();
    engine->host.display = display;
    engine->host.surface_config = config;
    engine->host.colour_mode = mode;
    engine->host.surface = std::move(*surface);
    return engine;
}

DvnEngine* engine_create(void* surface, std::int32_t w, std::int32_t h, float scale, const char* cache) {
    const std::uint8_t kind = g_host_kind.load();
    if (!surface && kind != 2) return nullptr;
    core::set_transition_hook(&core::log_transition);
    install_session_hooks();
    const auto width = static_cast<std::uint32_t>(std::max<std::int32_t>(w, 1));
    const auto height = static_cast<std::uint32_t>(std::max<std::int32_t>(h, 1));
    if (kind != 2) return create_windowed(surface, width, height, scale, cache, kind);
    GpuRecord g;
    g.instance = gpu::create_headless_instance();
    std::optional<gpu::Adapter> adapter;
    if (auto want = core::env_switch("DV_GPU"); want && !want->empty()) {
        const std::string needle = unicode_lower(*want);
        auto adapters = g.instance.enumerate_adapters();
        std::vector<AdapterInfo> infos;
        for (const auto& a : adapters) infos.push_back({a.info().name});
        if (auto i = pick_adapter_by_name(infos, needle)) adapter = adapters[*i];
        else core::log_line("DV_GPU=" + needle + ": no such adapter, taking the high-performance one");
    }
    if (!adapter) adapter = g.instance.request_adapter(true);
    if (!adapter) {
        core::log_line("gpu: no Direct3D 12 adapter: no adapter");
        return nullptr;
    }
    g.adapter = *adapter;
    auto dev = request_device(g.adapter);
    if (!dev) {
        core::log_line("gpu: " + dev.error());
        return nullptr;
    }
    g.device = dev->first;
    g.queue = dev->second;
    render::select_texture_compression(g.device.features());
    const std::string backend = backend_name(g.adapter.info().backend);
    core::log_line("adapter " + g.adapter.info().name + " (" + backend + "), shared frames " + std::to_string(w) + "x" +
                   std::to_string(h));
    g.adapter_desc = g.adapter.info().name + " (" + backend + ")";
    auto frames = SharedFrames::create(g.device, width, height);
    if (!frames) {
        core::log_line("gpu: shared frames: " + frames.error());
        return nullptr;
    }
    auto* engine = new DvnEngine{Host(std::move(g), width, height, scale, cache_text(cache))};
    engine->host.open_pipeline_cache();
    engine->host.shared_frames = std::move(*frames);
    return engine;
}

// The process-wide self-updater. Its download and install machinery is not part of this build,
// so it reports that plainly instead of pretending to look for releases.
struct Updater {
    std::mutex mutex;
    bool started = false;
    std::string feed_base, app_version;
};
Updater& updater() {
    static Updater u;
    return u;
}

std::string lossy_utf8(const char* text) {
    if (!text) return {};
    std::string s(text);
    if (valid_utf8(s)) return s;
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else out += "\xEF\xBF\xBD";
    }
    return out;
}

}  // namespace
}  // namespace dv::native

namespace dv::native {
Host& engine_host(DvnEngine* engine) { return engine->host; }
void release_audio_ring(DvnAudioRing* ring) { delete ring; }
}  // namespace dv::native

using dv::native::guarded;
using dv::native::Host;

extern "C" {

void dvn_set_host_kind(uint8_t kind) noexcept { dv::native::g_host_kind.store(kind); }

DvnEngine* dvn_create(void* surface, int32_t width, int32_t height, float scale, const char* cache_folder) noexcept {
    try {
        return dv::native::engine_create(surface, width, height, scale, cache_folder);
    } catch (...) {
        const std::string text = dv::native::note_panic(std::current_exception());
        dv::core::log_line("panic in create: " + text);
        return nullptr;
    }
}

void dvn_destroy(DvnEngine* engine) noexcept {
    if (!engine) return;
    try {
        delete engine;
    } catch (...) {
        const std::string text = dv::native::note_panic(std::current_exception());
        dv::core::log_line("panic in destroy: " + text);
    }
}

void dvn_frame(DvnEngine* engine, double now) noexcept {
    guarded(engine, "frame", [&](Host& h) { h.frame(now); });
}

void dvn_message(DvnEngine* engine, const char* json) noexcept {
    if (!json) return;
    guarded(engine, "message", [&](Host& h) {
        const std::string_view text(json);
        if (!dv::native::valid_utf8(text)) return;
        h.handle_message(text);
    });
}

void dvn_resize(DvnEngine* engine, uint32_t width, uint32_t height, float scale) noexcept {
    guarded(engine, "resize", [&](Host& h) { h.resize(width, height, scale); });
}

void dvn_audio_start(DvnEngine* engine, int32_t sample_rate) noexcept {
    guarded(engine, "audio_start", [&](Host& h) { h.audio_start(sample_rate); });
}

DvnAudioRing* dvn_audio_ring(DvnEngine* engine) noexcept {
    if (!engine) return nullptr;
    return new DvnAudioRing{engine->host.audio->ring};
}

uint64_t dvn_audio_pull(DvnAudioRing* ring, float* out, uint32_t frames) noexcept {
    if (!ring || !out) return 0;
    return ring->ring->pull(out, std::uint64_t{frames} * 2);
}

void dvn_clear_cache(DvnEngine* engine) noexcept {
    if (!engine) return;
    dv::native::clear_asset_cache(*engine->host.net);
}

void dvn_hw_input(DvnEngine* engine, float throttle, float brake, float steer, uint32_t flags) noexcept {
    if (!engine) return;
    engine->host.set_hw_input(throttle, brake, steer, flags);
}

void dvn_free_string(char* text) noexcept { std::free(text); }

bool dvn_net_in(DvnEngine* engine, const uint8_t* data, uint32_t len) noexcept {
    bool accepted = false;
    if (!data) return false;
    guarded(engine, "net_in", [&](Host& h) { accepted = h.net_inbox.push({data, len}); });
    return accepted;
}

int32_t dvn_net_out(DvnEngine* engine, uint8_t* buffer, uint32_t capacity) noexcept {
    int32_t r = 0;
    guarded(engine, "net_out", [&](Host& h) { r = dv::native::take_outgoing_packet(h.net_stream_out, buffer, capacity); });
    return r;
}

int32_t dvn_net_dgram_out(DvnEngine* engine, uint8_t* buffer, uint32_t capacity) noexcept {
    int32_t r = 0;
    guarded(engine, "net_dgram_out", [&](Host& h) { r = dv::native::take_outgoing_packet(h.net_dgram_out, buffer, capacity); });
    return r;
}

char* dvn_poll_message(DvnEngine* engine) noexcept {
    if (!engine) return nullptr;
    auto& outbox = engine->host.outbox;
    if (outbox.empty()) return nullptr;
    std::string text = std::move(outbox.front());
    outbox.pop_front();
    return dv::native::hand_out(text);
}

uint32_t dvn_target_fps(DvnEngine* engine) noexcept {
    if (!engine) return 60;
    return engine->host.target_fps();
}

void dvn_release_frame_slot(DvnEngine* engine, uint32_t slot, uint64_t fence_value) noexcept {
    if (!engine || !engine->host.shared_frames) return;
    engine->host.shared_frames->release_slot(slot, fence_value);
}

bool dvn_win_copy_fence(DvnEngine* engine, uint64_t fence_handle) noexcept {
    bool ok = false;
    guarded(engine, "win_copy_fence", [&](Host& h) {
        if (!h.shared_frames) return;
        auto r = h.shared_frames->open_copy_fence(fence_handle);
        if (!r) dv::core::log_line(r.error());
        ok = r.has_value();
    });
    return ok;
}

bool dvn_next_frame(DvnEngine* engine, uint32_t* slot, uint64_t* fence_value) noexcept {
    if (!engine || !engine->host.shared_frames) return false;
    auto pending = engine->host.shared_frames->take_pending();
    if (!pending || !slot || !fence_value) return false;
    *slot = pending->slot;
    *fence_value = pending->fence_value;
    return true;
}

bool dvn_gpu_interop_info(DvnEngine* engine, uint8_t* out48) noexcept {
    if (!engine || !out48 || !engine->host.shared_frames) return false;
    const auto info = engine->host.shared_frames->interop_info();
    std::memcpy(out48, info.data(), info.size());
    return true;
}

void dvn_update_start(const char* feed_base, const char* app_version) noexcept {
    auto& u = dv::native::updater();
    std::lock_guard lock(u.mutex);
    if (u.started) return;
    u.started = true;
    u.feed_base = dv::native::lossy_utf8(feed_base);
    u.app_version = dv::native::lossy_utf8(app_version);
    dv::core::log_line("update: the self-updater is not part of this build");
}

char* dvn_update_state(void) noexcept {
    auto& u = dv::native::updater();
    std::lock_guard lock(u.mutex);
    if (!u.started) return nullptr;
    const dv::core::Json j{{"state", "error"},
                           {"error", "the self-updater is not part of this build"},
                           {"feed", u.feed_base},
                           {"version", u.app_version}};
    return dv::native::hand_out(dv::core::json_text(j));
}

void dvn_update_apply(void) noexcept {
    auto& u = dv::native::updater();
    std::lock_guard lock(u.mutex);
    if (!u.started) return;
    dv::core::log_line("update: nothing to apply: the self-updater is not part of this build");
}

}  // extern "C"
