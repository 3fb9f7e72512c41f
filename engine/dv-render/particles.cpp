#include "dv-render/particles.hpp"

#include "dv-core/num.hpp"
#include "dv-render/world_pipelines.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dv::render {

namespace {

// The clock wraps so that its float keeps enough precision for the flow field's phase.
constexpr float kClockWrap = 3600.0f;
// A piece lying on the ground stays at least this long before it may vanish.
constexpr float kLandedLinger = 2.5f;

bool drifts_with_wind(std::uint8_t kind) {
    return kind == particle_kind::Smoke || kind == particle_kind::Dust || kind == particle_kind::Ember;
}

// The per-kind push added to the velocity: sway for dark smoke, leaves and embers, a curling
// flow for dust and light smoke.
void kind_motion(Particle& p, float c, float dt) {
    const float a = p.age, s = p.seed;
    auto& v = p.velocity;
    switch (p.kind) {
        case particle_kind::Smoke:
            if (p.tone < kLightSmokeTone) {
                v[0] += 0.35f * std::sin(1.9f * a + 50.0f * s) * dt;
                v[2] += 0.35f * std::cos(1.6f * a + 90.0f * s) * dt;
                return;
            }
            [[fallthrough]];
        case particle_kind::Dust: {
            const float px = 0.45f * p.position[0];
            const float pz = 0.45f * p.position[2];
            const float angle_a = 1.7f * s + 0.8f * px + 1.1f * pz + 0.9f * c;
            const float angle_b = 1.3f * px - 0.7f * pz - 1.3f * c;
            const float o = std::cos(angle_a), k = std::cos(angle_b), u = std::sin(0.7f * angle_a + angle_b);
            const float strength = 1.1f * (1.0f - p.age / p.life + 0.35f);
            v[0] += (1.1f * o - 0.42f * k) * strength * dt;
            v[1] += 0.3f * u * strength * dt;
            v[2] += -(0.78f * k + 0.8f * o) * strength * dt;
            return;
        }
        case particle_kind::Leaf:
            v[0] += 0.9f * std::sin(5.0f * a + 40.0f * s) * dt;
            v[2] += 0.9f * std::cos(4.3f * a + 70.0f * s) * dt;
            return;
        case particle_kind::Ember:
            v[0] += 2.2f * std::sin(6.1f * a + 70.0f * s) * dt;
            v[2] += 2.2f * std::cos(5.3f * a + 30.0f * s) * dt;
            return;
        default:
            return;
    }
}

void hit_ground(Particle& p) {
    if (!(p.velocity[1] < 0.0f && p.position[1] < p.ground)) return;
    if (p.kind >= particle_kind::Leaf && p.kind <= particle_kind::Clod) {
        p.position[1] = p.ground;
        p.velocity = {0.0f, 0.0f, 0.0f};
        p.spin = 0.0f;
        p.landed = 1;
        p.life = std::fmax(p.life, p.age + kLandedLinger);  // a NaN sum leaves the life as it was
    } else if (p.kind == particle_kind::Spark) {
        p.position[1] = p.ground;
        p.velocity[1] = -0.35f * p.velocity[1];
        p.velocity[0] *= 0.6f;
        p.velocity[2] *= 0.6f;
    }
}

// xorshift32 (13, 17, 5); a number in [0, 1) from the top 24 bits.
float next_random(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x >> 8) * 0x1p-24f;
}

}  // namespace

void ParticlePool::emit(const scene::ParticleBurst& burst) {
    std::uint64_t count = burst.count;
    if (rate < 1.0f) {
        count = std::min<std::uint64_t>(saturating_cast<std::uint64_t>(std::round(std::max(rate, 0.0f) * float(count))),
                                        65535);
    }
    count = std::max<std::uint64_t>(count, 1);
    if (burst.kind == particle_kind::Clod) {
        if (clod_limit <= clods) return;
        count = std::min<std::uint64_t>({count, clod_limit - clods, 65535});
        clods += count;
    }
    for (std::uint64_t n = 0; n < count; ++n) {
        Particle p;
        for (int k = 0; k < 3; ++k)
            p.position[k] = burst.position[k] + (2.0f * next_random(random) - 1.0f) * burst.position_spread;
        std::array<float, 3> ball{};
        do {
            for (float& b : ball) b = 2.0f * next_random(random) - 1.0f;
        } while (ball[0] * ball[0] + ball[1] * ball[1] + ball[2] * ball[2] > 1.0f);
        for (int k = 0; k < 3; ++k) p.velocity[k] = burst.velocity[k] + ball[k] * burst.velocity_spread;
        p.life = std::fmax((0.75f + 0.5f * next_random(random)) * burst.life, 0.05f);
        p.size = (0.8f + 0.4f * next_random(random)) * burst.size;
        const bool tumbles = burst.kind == particle_kind::Leaf || burst.kind == particle_kind::Chip;
        p.spin = (next_random(random) - 0.5f) * (tumbles ? 12.0f : 1.2f);
        p.rotation = next_random(random) * 6.2831855f;
        p.seed = next_random(random);
        p.growth = burst.growth;
        p.drag = burst.drag;
        p.gravity = burst.gravity;
        p.tone = burst.tone;
        p.alpha = burst.alpha;
        p.ground = burst.ground;
        p.kind = burst.kind;
        if (particles.size() < kMaxParticles) {
            particles.push_back(p);
        } else {
            const auto slot = saturating_cast<std::size_t>(std::floor(next_random(random) * float(kMaxParticles)));
            particles[slot % kMaxParticles] = p;
        }
    }
}

ParticlePool ParticlePool::create(gpu::Device& device) {
    ParticlePool pool;
    pool.particles.reserve(kMaxParticles);
    pool.instances.reserve(kMaxParticleInstances);
    pool.buffer = device.create_buffer({"particles", kMaxParticleInstances * sizeof(ParticleInstance),
                                        gpu::buffer_usage::Vertex | gpu::buffer_usage::CopyDst, false});
    return pool;
}

namespace {

bool billows(const Particle& p) {
    return p.kind == particle_kind::Dust || (p.kind == particle_kind::Smoke && p.tone >= kLightSmokeTone);
}

// The total order of floats as an unsigned key, so NaN and -0 sort the same way every time.
std::uint32_t total_order_key(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, 4);
    return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

void sort_far_to_near(std::vector<ParticleInstance>& list, std::size_t from, const std::array<float, 3>& camera) {
    auto key = [&](const ParticleInstance& i) {
        const float dx = i.pos_size[0] - camera[0], dy = i.pos_size[1] - camera[1], dz = i.pos_size[2] - camera[2];
        return total_order_key(dx * dx + dy * dy + dz * dz);
    };
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(from), list.end(),
                     [&](const ParticleInstance& a, const ParticleInstance& b) { return key(a) > key(b); });
}

}  // namespace

ParticleInstance particle_instance(const Particle& p) {
    const float f = std::clamp(p.age / p.life, 0.0f, 1.0f);
    float size = p.age * p.growth + p.size;
    float ratio = 1.0f;
    if (billows(p)) {
        // The growth slows down towards the end of the life.
        size = p.life * p.growth * (1.0f - std::pow(1.0f - f, 1.6f)) + p.size;
        ratio = p.size / std::max(size, 0.001f);
    }
    const float aspect = p.kind == particle_kind::Fire ? 1.25f : p.kind == particle_kind::Flame ? 2.0f : 1.0f;
    ParticleInstance i;
    i.pos_size = {p.position[0], p.position[1], p.position[2], size};
    i.vel_aspect = {p.velocity[0], p.velocity[1], p.velocity[2], aspect};
    i.prm = {f, p.seed, p.tone, p.alpha};
    i.misc = {p.rotation, static_cast<float>(sprite_kind_of(p.kind)), p.ground, ratio};
    return i;
}

ParticleInstance sprite_instance(const scene::FxSprite& s) {
    ParticleInstance i;
    i.pos_size = {s.position[0], s.position[1], s.position[2], s.size};
    float seed = std::fabs(3.0f * s.position[2] + 7.0f * s.position[0]);
    seed -= std::floor(seed);
    float kind = static_cast<float>(sprite_kind::Scorch), tone = 0.0f, alpha = s.alpha;
    std::array<float, 3> v{};
    switch (s.type) {
        case 1:
            kind = static_cast<float>(sprite_kind::LightPool);
            alpha = s.vector[0] * s.alpha;
            break;
        case 2:
            kind = static_cast<float>(sprite_kind::Beam);
            v = {s.vector[0] - s.position[0], s.vector[1] - s.position[1], s.vector[2] - s.position[2]};
            alpha = s.alpha_factor * s.alpha;
            break;
        case 3:
            kind = static_cast<float>(sprite_kind::TailpipeFlame);
            v = s.vector;
            tone = s.tone;
            seed = s.seed;
            alpha = s.alpha_factor * s.alpha;
            break;
        default:
            break;
    }
    i.vel_aspect = {v[0], v[1], v[2], 0.0f};
    i.prm = {1.0f, seed, tone, alpha};
    i.misc = {0.0f, kind, 0.0f, 0.0f};
    return i;
}

void ParticlePool::upload(gpu::Queue& queue, const std::array<float, 3>& camera,
                          std::span<const scene::FxSprite> sprites) {
    instances.clear();
    const auto drawn = sprites.first(std::min(sprites.size(), kMaxSprites));
    for (const auto& s : drawn)
        if (s.type == 0) instances.push_back(sprite_instance(s));
    const std::size_t pass_a = instances.size();
    for (const Particle& p : particles)
        if (p.kind == particle_kind::Smoke || p.kind == particle_kind::Dust) instances.push_back(particle_instance(p));
    sort_far_to_near(instances, pass_a, camera);
    for (const Particle& p : particles)
        if ((p.kind >= particle_kind::Leaf && p.kind <= particle_kind::Clod) || p.kind == particle_kind::ShockRing)
            instances.push_back(particle_instance(p));
    alpha_count = static_cast<std::uint32_t>(instances.size());
    for (const Particle& p : particles)
        if (p.kind == particle_kind::Fire || p.kind == particle_kind::Spark || p.kind == particle_kind::Fireball ||
            p.kind == particle_kind::Flame || p.kind == particle_kind::Ember)
            instances.push_back(particle_instance(p));
    sort_far_to_near(instances, alpha_count, camera);
    // Sprite types past the tailpipe flame have no picture: they are left out.
    for (const auto& s : drawn)
        if (s.type == 2 || s.type == 3) instances.push_back(sprite_instance(s));
    additive_count = static_cast<std::uint32_t>(instances.size()) - alpha_count;
    for (const auto& s : drawn)
        if (s.type == 1) instances.push_back(sprite_instance(s));
    light_count = static_cast<std::uint32_t>(instances.size()) - alpha_count - additive_count;
    if (!instances.empty() && buffer) {
        // The emitter keeps the pool within the buffer; a pool filled by other means is cut.
        const std::size_t n = std::min(instances.size(), kMaxParticleInstances);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(instances.data());
        queue.write_buffer(buffer, 0, {bytes, n * sizeof(ParticleInstance)});
    }
}

void EmitterQueue::push(const scene::ParticleBurst& burst) {
    std::lock_guard lock(mutex);
    records.push_back(burst);
}

void EmitterQueue::flush_into(ParticlePool& pool) {
    std::lock_guard lock(mutex);  // held for the whole flush
    for (const auto& r : records) pool.emit(r);
    records.clear();
}

void ParticlePool::step(float dt) {
    clock = std::fmod(clock + dt, kClockWrap);
    clods = 0;
    const float c = clock;
    std::size_t i = 0;
    while (i < particles.size()) {
        Particle& p = particles[i];
        p.age += dt;
        if (p.age >= p.life) {
            // The last particle fills the gap and is handled at this position in its turn.
            p = particles.back();
            particles.pop_back();
            continue;
        }
        if (!p.landed) {
            const float f = std::exp(-p.drag * dt);
            p.velocity[0] *= f;
            p.velocity[2] *= f;
            if (drifts_with_wind(p.kind)) {
                p.velocity[0] += wind_x * (1.0f - f);
                p.velocity[2] += wind_z * (1.0f - f);
            }
            p.velocity[1] = p.velocity[1] * f - p.gravity * dt;
            kind_motion(p, c, dt);
            for (int k = 0; k < 3; ++k) p.position[k] += p.velocity[k] * dt;
            p.rotation += p.spin * dt;
            hit_ground(p);
        }
        if (p.kind == particle_kind::Clod) ++clods;
        ++i;
    }
}

std::uint32_t sprite_kind_of(std::uint8_t pool_kind) {
    switch (pool_kind) {
        case particle_kind::Fireball: return sprite_kind::Fireball;
        case particle_kind::Flame: return sprite_kind::Flame;
        case particle_kind::Ember: return sprite_kind::Ember;
        case particle_kind::ShockRing: return sprite_kind::ShockRing;
        default: return pool_kind;
    }
}

gpu::BindGroupLayoutDesc particle_uniform_layout_desc() {
    return {"particles uniforms", {{0, gpu::stage::Vertex | gpu::stage::Fragment, gpu::BindingType::uniform()}}};
}

gpu::BindGroupLayoutDesc particle_texture_layout_desc() {
    using gpu::BindingType;
    return {"particles textures",
            {{0, gpu::stage::Fragment, BindingType::texture(gpu::ViewDimension::D2, gpu::TextureSampleType::Depth)},
             {1, gpu::stage::Fragment, BindingType::texture(gpu::ViewDimension::D2, gpu::TextureSampleType::Float)},
             {2, gpu::stage::Fragment, BindingType::sampler_of(gpu::SamplerBindingType::Filtering)}}};
}

gpu::VertexBufferLayout particle_instance_layout() {
    gpu::VertexBufferLayout l;
    l.array_stride = sizeof(ParticleInstance);
    l.step_mode = gpu::VertexStepMode::Instance;
    for (std::uint32_t k = 0; k < 4; ++k) l.attributes.push_back({gpu::VertexFormat::Float32x4, 16ull * k, k});
    return l;
}

gpu::RenderPipelineDesc particle_pipeline_desc(const gpu::PipelineLayout& layout, const gpu::ShaderModule& module,
                                               std::uint32_t index, const ParticleTarget& target,
                                               const gpu::PipelineCache& cache) {
    using B = gpu::BlendFactor;
    static constexpr const char* kLabels[3] = {"particles alpha", "particles fire (premultiplied)", "light pools"};
    static constexpr std::array<gpu::BlendComponent, 3> kColour = {{{B::SrcAlpha, B::OneMinusSrcAlpha},
                                                                     {B::One, B::OneMinusSrcAlpha},
                                                                     {B::Dst, B::One}}};
    static constexpr std::array<gpu::BlendComponent, 3> kAlpha = {{{B::SrcAlpha, B::OneMinusSrcAlpha},
                                                                    {B::One, B::OneMinusSrcAlpha},
                                                                    {B::Zero, B::One}}};
    const std::uint32_t i = index < 3 ? index : 2;
    gpu::RenderPipelineDesc d;
    d.label = kLabels[i];
    d.layout = layout;
    d.cache = cache;
    d.vertex.stage = {module, "vs", {}};
    d.vertex.buffers = {particle_instance_layout()};
    gpu::BlendState blend{kColour[i], target.keep_alpha ? gpu::BlendComponent{B::Zero, B::One} : kAlpha[i]};
    d.fragment = gpu::FragmentState{{module, "fs", {}}, {gpu::ColorTargetState{target.color, blend, gpu::color_writes::All}}};
    if (target.depth) {
        gpu::DepthStencilState ds;
        ds.format = *target.depth;
        ds.depth_write_enabled = false;  // sprites are tested against the scene, never hide each other
        ds.depth_compare = gpu::CompareFunction::LessEqual;
        d.depth_stencil = ds;
    }
    d.multisample.count = std::max(target.sample_count, 1u);
    return d;
}

gpu::RenderPipeline particle_pipeline(gpu::Device& device, const gpu::PipelineLayout& layout,
                                      const gpu::ShaderModule& module, std::uint32_t index,
                                      const ParticleTarget& target) {
    return device.create_render_pipeline(
        particle_pipeline_desc(layout, module, index, target, shared_pipeline_cache(device).value_or(nullptr)));
}

ParticlePipelines ParticlePipelines::create(gpu::Device& device, const gpu::BindGroupLayout& uniforms,
                                            const gpu::BindGroupLayout& textures, const ParticleTarget& target) {
    ParticlePipelines out;
    out.module = device.create_shader_module({"particles", particle_shader_source()});
    out.layout = device.create_pipeline_layout({"particles", {uniforms, textures}});
    for (std::uint32_t i = 0; i < 3; ++i) out.pipelines[i] = particle_pipeline(device, out.layout, out.module, i, target);
    return out;
}

}  // namespace dv::render
