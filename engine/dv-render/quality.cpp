// Quality levels, the render size and GPU frame timing of a running renderer.
#include "dv-render/renderer.hpp"

#include "dv-core/num.hpp"
#include "dv-data/indexes.hpp"

#include <algorithm>
#include <cmath>

namespace dv::render {

namespace {

struct QualityRow {
    float load_radius, drop_radius;
    std::uint64_t residency_mib, memory_mib, budget_c_mib;
    std::uint16_t shadow;
    std::uint8_t level_drop;
    std::uint16_t texture_limit;
    float tree_near, tree_far, terrain_far, detail_far, first_ring, far_distance;
    float vehicle_bias, distance_a, distance_b, density12, density3, density4;
};

constexpr QualityRow kQuality[4] = {
    {1500, 2500, 200, 307, 1, 1024, 2, 512, 160, 900, 900, 350, 450, 0, 1.5f, 50, 650, 0.35f, 0.35f, 0.25f},
    {1900, 3000, 420, 614, 1, 1536, 1, 1024, 270, 1300, 1050, 430, 450, 0, 0.75f, 60, 900, 0.6f, 0.65f, 0.5f},
    {2200, 3500, 760, 1229, 2, 2048, 0, 2048, 450, 1650, 1100, 450, 450, 0, 0.0f, 75, 1250, 0.82f, 0.85f, 0.75f},
    {2800, 4300, 1500, 2458, 4, 4096, 0, 4096, 600, 2200, 1400, 650, 500, 0, -0.35f, 95, 1700, 1.0f, 1.0f, 1.0f},
};

constexpr std::uint64_t kMiB = 1048576;

}  // namespace

RenderSettings render_settings_for_level(std::uint8_t level, bool phone, std::uint8_t, bool national) {
    const QualityRow& q = kQuality[std::min<std::uint8_t>(level, 3)];
    RenderSettings s;
    s.load_radius = q.load_radius;
    s.drop_radius = q.drop_radius;
    s.residency_budget = q.residency_mib * kMiB;
    s.memory_budget = q.memory_mib * kMiB;
    s.byte_budget_c = q.budget_c_mib * kMiB;
    s.shadow_map_size = q.shadow;
    s.texture_level_drop = q.level_drop;
    s.texture_size_limit = q.texture_limit;
    s.tree_near = q.tree_near;
    s.tree_far = q.tree_far;
    s.terrain_far = q.terrain_far;
    s.detail_far = q.detail_far;
    s.first_ring = q.first_ring;
    s.far_distance = q.far_distance;
    s.vehicle_detail_bias = q.vehicle_bias;
    s.distance_a = q.distance_a;
    s.distance_b = q.distance_b;
    s.density = {q.density12, q.density12, q.density3, q.density4};
    s.compression = 3;
    s.msaa_mode = 2;
    s.quality_level = std::min<std::uint8_t>(level, 3);
    s.level_one_or_higher = level >= 1;
    s.phone = phone;
    s.national = national;
    return s;
}

std::pair<std::uint32_t, std::uint32_t> render_size(std::uint32_t width, std::uint32_t height, float scale) {
    const float s = std::isnan(scale) ? 1.0f : std::clamp(scale, 0.25f, 1.0f);
    auto side = [&](std::uint32_t v) {
        return std::max(dv::saturating_cast<std::uint32_t>(std::round(static_cast<double>(std::max(v, 1u)) * s)), 1u);
    };
    return {side(width), side(height)};
}

std::uint8_t texture_tier(std::uint32_t limit, bool low) {
    if (limit <= 512) return 0;
    if (limit <= 1024) return static_cast<std::uint8_t>(1 + (low ? 1 : 0));
    if (limit <= 2048) return static_cast<std::uint8_t>(3 + (low ? 1 : 0));
    return 5;
}

std::optional<float> median_of(std::vector<float> v) {
    if (v.empty()) return std::nullopt;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0f;
}

void Renderer::resize(std::uint32_t w, std::uint32_t h, float scale) {
    width = std::max(w, 1u);
    height = std::max(h, 1u);
    ui_scale = std::max(scale, 0.5f);
    rebuild_targets();
}

void Renderer::set_render_scale(float scale) {
    render_scale = scale;
    rebuild_targets();
}

void Renderer::rebuild_targets() {
    const auto [w, h] = render_size(width, height, render_scale);
    if (w == render_width && h == render_height && targets_exist) return;
    render_width = w;
    render_height = h;
    gpu::TextureDesc d;
    d.label = "depth";
    d.size = {w, h, 1};
    d.format = gpu::TextureFormat::Depth32Float;
    d.sample_count = sample_count;
    d.usage = gpu::texture_usage::RenderAttachment | gpu::texture_usage::TextureBinding;
    if (depth.texture && (depth.texture->desc.usage & gpu::texture_usage::CopySrc)) d.usage |= gpu::texture_usage::CopySrc;
    depth.texture = device.create_texture(d);
    depth.view = device.create_view(depth.texture);
    targets_exist = true;
}

void Renderer::set_output_format(gpu::TextureFormat format, std::uint32_t mode) {
    if (format == output.format && mode == output.mode) return;
    post = create_post_chain(device, queue, format, static_cast<std::uint8_t>(std::min<std::uint32_t>(mode, 3)));
    upscale = create_upscale_pass(device, format);
    // The frame targets follow the output: the next frame makes them anew.
    targets_exist = false;
    output.format = format;
    output.mode = mode;
    if (mode <= 1) display_headroom = 1.0f;
}

std::array<std::uint32_t, 9> Renderer::stats_snapshot() const {
    const StreamCounters& c = stream_counters;
    return {c.resident, c.installs, c.evictions, c.retries, c.over_budget, c.beyond_radius, c.waiting_for_file,
            c.queued_for_upload, c.queued_for_install};
}

std::pair<std::uint8_t, float> Renderer::set_quality_level(std::uint8_t level) {
    RenderSettings s = render_settings_for_level(level, settings.phone, 0, settings.national);
    const auto& tier = settings.phone ? index.stream.phone : index.stream.desktop;
    if (tier) {
        auto take = [](const data::OptF64& v, float& out) {
            if (v) out = static_cast<float>(*v);
        };
        take(tier->load_radius, s.load_radius);
        take(tier->drop_radius, s.drop_radius);
        take(tier->far_distance, s.far_distance);
        take(tier->first_ring, s.first_ring);
        take(tier->tree_near, s.tree_near);
        take(tier->tree_far, s.tree_far);
        take(tier->detail_far, s.detail_far);
        take(tier->terrain_far, s.terrain_far);
        if (tier->residency_mb)
            s.residency_budget = data::residency_bytes(*tier->residency_mb);
    }
    if (level >= 1) {
        s.texture_level_drop = std::min(s.texture_level_drop, settings.texture_level_drop);
        s.texture_size_limit = std::max(s.texture_size_limit, settings.texture_size_limit);
    }
    s.shadow_map_size = settings.shadow_map_size;  // the shadow texture keeps its size until rebuilt
    settings = s;
    low_detail = settings.phone || settings.quality_level == 0;
    if (pack) pack->set_tier_from_limit(settings.texture_size_limit, low_detail);
    // Relief below the level.
    effective_distance_a = settings.distance_a * (relief_step >= 1 ? 0.8f : 1.0f);
    effective_detail_far = settings.detail_far * (relief_step >= 2 ? 0.8f : 1.0f);
    effective_tree_far = settings.tree_far * (relief_step >= 2 ? 0.85f : 1.0f);
    effective_tree_near = settings.tree_near * (relief_step >= 3 ? 0.8f : 1.0f);
    effective_distance_b = settings.distance_b * (relief_step >= 3 ? 0.85f : 1.0f);
    const float dens = relief_step >= 3 ? 0.65f : relief_step == 2 ? 0.8f : 1.0f;
    for (std::size_t i = 0; i < 4; ++i) effective_density[i] = settings.density[i] * dens;
    return {relief_step, effective_detail_far};
}

bool Renderer::enable_gpu_timer() {
    if (!device.features().contains(gpu::Feature::TimestampQuery)) return false;
    // Three slots of six timestamps each, written by the frame graph.
    if (!gpu_timer) gpu_timer = device.create_query_set({"gpu timer", gpu::QueryType::Timestamp, 18});
    return true;
}

std::optional<float> Renderer::gpu_frame_ms() const {
    if (!gpu_timer || gpu_samples.empty() || frames_since_sample > 30) return std::nullopt;
    return gpu_samples.back();
}

std::optional<float> Renderer::gpu_frame_ms_median() const {
    if (!gpu_timer || frames_since_sample > 30) return std::nullopt;
    return median_of(gpu_samples);
}

void Renderer::push_gpu_frame_sample(float ms) {
    gpu_samples.push_back(ms);
    if (gpu_samples.size() > 5) gpu_samples.erase(gpu_samples.begin());
    frames_since_sample = 0;
}

}  // namespace dv::render
