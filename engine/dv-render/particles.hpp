#pragma once
// Particle sprites: the live particle pool and its per-frame motion step, the sprite shader
// "particles" and the three blend pipelines drawn from it.
#include "dv-gpu/gpu.hpp"
#include "dv-scene/particles.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dv::render {

// Pool kinds of a particle.
namespace particle_kind {
constexpr std::uint8_t Fire = 0, Smoke = 1, Spark = 2, Dust = 3, Leaf = 4, Glass = 5, Chip = 6, Clod = 7,
                       Fireball = 8, Flame = 9, Ember = 10, ShockRing = 11;
}

// Smoke at or above this tone is light smoke (tyre smoke, steam, spray), lit and moved like dust.
constexpr float kLightSmokeTone = 0.6f;
// The emitter keeps the pool at or below this many particles.
constexpr std::size_t kMaxParticles = 5120;

// One sprite at instance rate: four vectors of four floats.
struct ParticleInstance {
    std::array<float, 4> pos_size{};    // world position, size
    std::array<float, 4> vel_aspect{};  // velocity (or the vector along beams and flames), aspect
    std::array<float, 4> prm{};         // life fraction, seed, tone, alpha
    std::array<float, 4> misc{};        // rotation, sprite kind, ground height, spread
};
static_assert(sizeof(ParticleInstance) == 64);

// Only this many extra sprites of a frame are drawn.
constexpr std::size_t kMaxSprites = 48;
constexpr std::size_t kMaxParticleInstances = kMaxParticles + kMaxSprites;

struct Particle {
    std::array<float, 3> position{};  // metres, relative to the origin
    std::array<float, 3> velocity{};  // metres per second
    float age = 0.0f;                 // seconds since birth
    float life = 0.0f;                // seconds it lives
    float size = 0.0f;                // metres at birth
    float growth = 0.0f;              // metres per second
    float rotation = 0.0f;            // radians
    float spin = 0.0f;                // radians per second
    float drag = 0.0f;                // per-second decay rate of the velocity
    float gravity = 0.0f;             // downward acceleration, m/s²
    float seed = 0.0f;                // 0..1, varies each particle's motion and look
    float tone = 0.0f;                // shade, meaning depends on the kind
    float alpha = 0.0f;
    float ground = 0.0f;              // height of the ground under the particle
    std::uint8_t kind = 0;            // particle_kind
    std::uint8_t landed = 0;          // 1 once it lies on the ground
};

struct ParticlePool {
    std::vector<Particle> particles;  // order is not kept: removal moves the last one into the gap
    float wind_x = 0.0f;              // the velocity light particles drift towards
    float wind_z = 0.0f;
    std::uint64_t clods = 0;          // live clods, recounted by every step
    std::uint64_t clod_limit = 240;   // wheels throw clods from a budget of their own
    float clock = 0.0f;               // seconds, wrapping at 3600
    std::uint32_t random = 0x9e3779b9u;  // xorshift32 state
    float rate = 1.0f;                // share of each burst emitted (1 = every requested particle)

    // The frame's instances in three consecutive ranges: alpha, additive, light pools.
    std::vector<ParticleInstance> instances;
    std::uint32_t alpha_count = 0, additive_count = 0, light_count = 0;
    gpu::Buffer buffer;  // "particles", room for every instance of a frame

    // An empty pool with its instance buffer.
    static ParticlePool create(gpu::Device& device);

    // Spawns the particles of one burst; a full pool overwrites random particles.
    void emit(const scene::ParticleBurst& burst);
    // Rebuilds the frame's instances from the particles and the first 48 sprites, sorted far to
    // near where blending needs it, and writes them to the buffer.
    void upload(gpu::Queue& queue, const std::array<float, 3>& camera, std::span<const scene::FxSprite> sprites);
    // Ages, moves and lands every particle by dt seconds and drops the expired ones. The caller
    // clamps dt to [0, 0.1].
    void step(float dt);
};

// The renderer's queue of bursts waiting for the particle pool, shared with whoever emits.
struct EmitterQueue {
    std::mutex mutex;
    std::vector<scene::ParticleBurst> records;

    void push(const scene::ParticleBurst& burst);
    // Hands every queued burst, in order, to the pool and empties the queue.
    void flush_into(ParticlePool& pool);
};

// Sprite kinds the shader draws (the instance's misc.y).
namespace sprite_kind {
constexpr std::uint32_t Fire = 0, Smoke = 1, Spark = 2, Dust = 3, Leaf = 4, Glass = 5, Chip = 6, Clod = 7,
                        Scorch = 8, LightPool = 10, Beam = 11, Fireball = 12, Flame = 13, Ember = 14,
                        ShockRing = 15, TailpipeFlame = 16;
}

// The sprite kind a pool kind is drawn as.
std::uint32_t sprite_kind_of(std::uint8_t pool_kind);

ParticleInstance particle_instance(const Particle& p);
ParticleInstance sprite_instance(const scene::FxSprite& sprite);


// The uniform block `U` of the shader, in its order.
struct ParticleUniform {
    std::array<float, 16> pv{};      // view-projection of camera-relative positions, column-major
    std::array<float, 4> right{};    // camera right (xyz)
    std::array<float, 4> up{};       // camera up (xyz)
    std::array<float, 4> sun_dir{};  // towards the sun (xyz)
    std::array<float, 4> sun_col{};  // rgb
    std::array<float, 4> amb{};      // sky light rgb, w night level 0..1
    std::array<float, 4> misc{};     // time, output mode (> 0.5 display-referred), pixel size at 1 m, exposure
    std::array<float, 4> cam{};      // camera position (xyz), w > 0.5 on the phone tier
};
static_assert(sizeof(ParticleUniform) == 176);

// The WGSL text of the sprite shader "particles".
std::string particle_shader_source();

// The bind-group layouts the shader reads: group 0 the uniform block, group 1 the scene depth, the
// flipbook and its sampler.
gpu::BindGroupLayoutDesc particle_uniform_layout_desc();
gpu::BindGroupLayoutDesc particle_texture_layout_desc();

gpu::VertexBufferLayout particle_instance_layout();

// What the three pipelines of one target share.
struct ParticleTarget {
    gpu::TextureFormat color = gpu::TextureFormat::Rgba16Float;
    std::optional<gpu::TextureFormat> depth;  // none: no depth state
    bool keep_alpha = false;                  // leave the target's alpha untouched
    std::uint32_t sample_count = 1;
};

// Index 0 "particles alpha", 1 "particles fire (premultiplied)", 2 "light pools".
gpu::RenderPipelineDesc particle_pipeline_desc(const gpu::PipelineLayout& layout, const gpu::ShaderModule& module,
                                               std::uint32_t index, const ParticleTarget& target,
                                               const gpu::PipelineCache& cache);
gpu::RenderPipeline particle_pipeline(gpu::Device& device, const gpu::PipelineLayout& layout,
                                      const gpu::ShaderModule& module, std::uint32_t index,
                                      const ParticleTarget& target);

// One set per kind of target the effects draw into.
struct ParticlePipelines {
    gpu::ShaderModule module;
    gpu::PipelineLayout layout;
    std::array<gpu::RenderPipeline, 3> pipelines;  // alpha, fire, light pools

    static ParticlePipelines create(gpu::Device& device, const gpu::BindGroupLayout& uniforms,
                                    const gpu::BindGroupLayout& textures, const ParticleTarget& target);
};

// Six vertices per instance, not indexed.
constexpr std::uint32_t kParticleVerticesPerSprite = 6;

}  // namespace dv::render
