#include "dv-render/switches.hpp"

#include "dv-core/env.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>

namespace dv::render {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool switch_present(const std::optional<std::string>& v) { return v.has_value(); }
bool switch_equals_1(const std::optional<std::string>& v) { return v && *v == "1"; }
bool switch_not_0(const std::optional<std::string>& v) { return !(v && *v == "0"); }

std::optional<std::uint32_t> switch_u32(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

std::optional<float> switch_f32(std::string_view v) {
    std::string_view body = v;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const std::string l = lower(body);
    if (l == "inf" || l == "infinity") return negative ? -INFINITY : INFINITY;
    if (l == "nan") return std::nanf("");
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    float out = 0.0f;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), out);
    if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return negative ? -out : out;
}

std::vector<std::string> switch_list(std::string_view v) {
    std::vector<std::string> out;
    while (true) {
        const std::size_t comma = v.find(',');
        const std::string_view piece = trim(v.substr(0, comma));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        v.remove_prefix(comma + 1);
    }
    return out;
}

// Each switch: one function-local value, initialised once under the language's once-guard.
std::optional<float> rain_drive() {
    static const std::optional<float> v = [] {
        auto s = core::env_switch("DV_RAIN_DRIVE");
        return s ? switch_f32(*s) : std::nullopt;
    }();
    return v;
}

std::optional<std::uint32_t> void_probe() {
    static const std::optional<std::uint32_t> v = [] {
        auto s = core::env_switch("DV_VOID_PROBE");
        if (!s) return std::optional<std::uint32_t>();
        auto n = switch_u32(trim(*s));
        return n && *n != 0 ? n : std::nullopt;
    }();
    return v;
}

bool pass_times() {
    static const bool v = switch_equals_1(core::env_switch("DV_PASS_TIMES"));
    return v;
}
bool water_mosaic_on() {
    static const bool v = switch_not_0(core::env_switch("DV_WATER_MOSAIC"));
    return v;
}
bool paint_swap_sync() {
    static const bool v = switch_present(core::env_switch("DV_PAINT_SWAP_SYNC"));
    return v;
}
bool no_ruts() {
    static const bool v = switch_present(core::env_switch("DV_NO_RUTS"));
    return v;
}
bool moto_fx() {
    static const bool v = switch_not_0(core::env_switch("DV_MOTO_FX"));
    return v;
}
bool no_bike_mask() {
    static const bool v = switch_equals_1(core::env_switch("DV_NO_BIKE_MASK"));
    return v;
}
std::uint32_t frame_timer_every() {
    static const std::uint32_t v = [] {
        auto s = core::env_switch("DV_FRAME_TIMER_EVERY");
        auto n = s ? switch_u32(*s) : std::nullopt;
        return n ? std::max(*n, 1u) : 8u;
    }();
    return v;
}
std::uint32_t gpu_mip_boost() {
    static const std::uint32_t v = [] {
        auto s = core::env_switch("DV_GPU_MIP_BOOST");
        auto n = s ? switch_u32(*s) : std::nullopt;
        return n ? std::min(*n, 3u) : 0u;
    }();
    return v;
}

namespace {
struct Tricks {
    std::vector<std::string> off, on;
};
const Tricks& tricks() {
    // Read together, off first.
    static const Tricks t = [] {
        Tricks x;
        if (auto s = core::env_switch("DV_TRICKS_OFF")) x.off = switch_list(*s);
        if (auto s = core::env_switch("DV_TRICKS_ON")) x.on = switch_list(*s);
        return x;
    }();
    return t;
}
}  // namespace

const std::vector<std::string>& skip_list() {
    static const std::vector<std::string> v = [] {
        auto s = core::env_switch("DV_SKIP");
        return s ? switch_list(*s) : std::vector<std::string>{};
    }();
    return v;
}
const std::vector<std::string>& tricks_off() { return tricks().off; }
const std::vector<std::string>& tricks_on() { return tricks().on; }

bool should_skip_pass(std::string_view name) {
    const auto& list = skip_list();
    return !list.empty() && std::find(list.begin(), list.end(), name) != list.end();
}

namespace {

struct BenchSlot {
    gpu::QuerySet queries;
    gpu::Buffer resolve;
    gpu::Buffer readback;
    std::vector<const char*> labels;
    bool readback_pending = false;
};

struct BenchState {
    std::mutex mutex;
    bool made = false;
    gpu::Texture texture;
    gpu::TextureView view;
    std::array<BenchSlot, 4> slots;
    std::size_t current = 0;
    float period = 1.0f;
};

BenchState& bench() {
    static BenchState s;  // the process-wide bench-mark state the renderer names
    return s;
}

void make_bench(BenchState& s, gpu::Device& device, gpu::Queue& queue) {
    s.texture = device.create_texture({"bench mark", {1, 1, 1}, 1, 1, gpu::TextureDimension::D2,
                                       gpu::TextureFormat::Rgba8Unorm, gpu::texture_usage::RenderAttachment, {}});
    s.view = device.create_view(s.texture);
    for (BenchSlot& slot : s.slots) {
        slot.queries = device.create_query_set({"bench marks", gpu::QueryType::Timestamp, 64});
        slot.resolve = device.create_buffer({"bench marks resolve", 512,
                                             gpu::buffer_usage::QueryResolve | gpu::buffer_usage::CopySrc});
        slot.readback = device.create_buffer({"bench marks readback", 512,
                                              gpu::buffer_usage::MapRead | gpu::buffer_usage::CopyDst});
    }
    s.period = queue.timestamp_period();
    s.made = true;
}

std::mutex& counters_mutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::pair<std::uint64_t, std::uint32_t>>& counters() {
    static std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> c;
    return c;
}

}  // namespace

bool bench_mark_timestamp(gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder& encoder, const char* label) {
    if (!pass_times() || !device.features().contains(gpu::Feature::TimestampQuery)) return false;
    BenchState& s = bench();
    std::lock_guard lock(s.mutex);
    if (!s.made) make_bench(s, device, queue);
    BenchSlot& slot = s.slots[s.current];
    if (slot.labels.size() < 64 && !slot.readback_pending) {
        const auto index = static_cast<std::uint32_t>(slot.labels.size());
        slot.labels.push_back(label);
        gpu::RenderPassDesc d;
        d.label = "bench mark";
        d.color_attachments.push_back(gpu::RenderPassColorAttachment{s.view, nullptr, gpu::LoadOp::Clear,
                                                                     gpu::StoreOp::Store, {}});
        d.timestamp_writes = gpu::PassTimestampWrites{slot.queries, index, std::nullopt};
        auto pass = encoder.begin_render_pass(d);
        pass.end();
    }
    return true;
}

std::optional<gpu::PassTimestampWrites> bench_mark_pass_start(gpu::Device& device, gpu::Queue&, const char* pass) {
    if (!pass_times() || !device.features().contains(gpu::Feature::TimestampQuery)) return std::nullopt;
    BenchState& s = bench();
    std::lock_guard lock(s.mutex);
    if (!s.made) return std::nullopt;
    BenchSlot& slot = s.slots[s.current];
    if (slot.labels.size() > 62 || slot.readback_pending) return std::nullopt;
    const auto c = static_cast<std::uint32_t>(slot.labels.size());
    slot.labels.push_back("start");
    slot.labels.push_back(pass);
    return gpu::PassTimestampWrites{slot.queries, c, c + 1};
}

void bench_mark_add(std::string name, std::uint64_t amount) {
    std::lock_guard lock(counters_mutex());
    auto& c = counters()[std::move(name)];
    c.first += amount;
    c.second += 1;
}

std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> bench_mark_counters() {
    std::lock_guard lock(counters_mutex());
    return counters();
}

}  // namespace dv::render
