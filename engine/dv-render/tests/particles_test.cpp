#include "dv-gpu/headless.hpp"
#include "dv-gpu/wgsl_reflect.hpp"
#include "dv-render/particles.hpp"
#include "dv-render/shaders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>

namespace dv::render {
namespace {

namespace pk = particle_kind;

Particle particle(std::uint8_t kind, float age, float life) {
    Particle p;
    p.kind = kind;
    p.age = age;
    p.life = life;
    p.seed = 0.37f;
    return p;
}

struct Built {
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    gpu::BindGroupLayout uniforms = dev.create_bind_group_layout(particle_uniform_layout_desc());
    gpu::BindGroupLayout textures = dev.create_bind_group_layout(particle_texture_layout_desc());
};

// ---- motion step ---------------------------------------------------------------------------

TEST(ParticleStep, ZeroStepMovesNothingButDropsTheExpired) {
    ParticlePool pool;
    Particle moving = particle(pk::Spark, 0.5f, 2.0f);
    moving.position = {1.0f, 5.0f, 2.0f};
    moving.velocity = {3.0f, -4.0f, 1.0f};
    moving.gravity = 9.81f;
    moving.drag = 0.7f;
    moving.spin = 2.0f;
    pool.particles = {particle(pk::Smoke, 1.0f, 1.0f), moving};
    pool.step(0.0f);
    ASSERT_EQ(pool.particles.size(), 1u);
    const Particle& p = pool.particles[0];
    EXPECT_EQ(p.position, moving.position);
    EXPECT_EQ(p.velocity, moving.velocity);
    EXPECT_EQ(p.rotation, 0.0f);
    EXPECT_EQ(p.age, 0.5f);
}

TEST(ParticleStep, RemovalMovesTheLastIntoTheGapAndAgesEachOnce) {
    // Position 0 and the last expire: the last moves in, expires too, and the one before it moves
    // in and is aged once.
    ParticlePool pool;
    Particle a = particle(pk::Fire, 0.95f, 1.0f), b = particle(pk::Fire, 0.1f, 1.0f),
             c = particle(pk::Fire, 0.2f, 1.0f), d = particle(pk::Fire, 0.97f, 1.0f);
    b.tone = 1.0f;
    c.tone = 2.0f;
    pool.particles = {a, b, c, d};
    pool.step(0.1f);
    ASSERT_EQ(pool.particles.size(), 2u);
    EXPECT_EQ(pool.particles[0].tone, 2.0f);
    EXPECT_FLOAT_EQ(pool.particles[0].age, 0.3f);
    EXPECT_EQ(pool.particles[1].tone, 1.0f);
    EXPECT_FLOAT_EQ(pool.particles[1].age, 0.2f);
}

TEST(ParticleStep, ClodCountIsRecountedAndAnExpiryAtTheEndStopsTheStep) {
    ParticlePool pool;
    pool.clods = 40;  // stale
    pool.particles = {particle(pk::Clod, 0.0f, 5.0f), particle(pk::Smoke, 0.0f, 5.0f), particle(pk::Clod, 0.0f, 5.0f),
                      particle(pk::Clod, 4.99f, 5.0f)};
    pool.step(0.05f);
    EXPECT_EQ(pool.particles.size(), 3u);
    EXPECT_EQ(pool.clods, 2u);
    pool.particles.clear();
    pool.step(0.05f);
    EXPECT_EQ(pool.clods, 0u);
}

TEST(ParticleStep, PiecesLandAndSparksBounce) {
    struct Case {
        const char* what;
        std::uint8_t kind;
        float age;
        bool lands;
    };
    const Case cases[] = {
        {"leaf", pk::Leaf, 0.3f, true},   {"glass", pk::Glass, 0.3f, true}, {"chip", pk::Chip, 0.3f, true},
        {"clod", pk::Clod, 0.3f, true},   {"fire", pk::Fire, 0.3f, false},  {"smoke", pk::Smoke, 0.3f, false},
        {"ember", pk::Ember, 0.3f, false}, {"fireball", pk::Fireball, 0.3f, false},
    };
    for (const Case& c : cases) {
        ParticlePool pool;
        Particle p = particle(c.kind, c.age, 1.0f);
        p.position = {0.0f, 2.05f, 0.0f};
        p.velocity = {1.0f, -10.0f, 0.0f};
        p.ground = 2.0f;
        p.spin = 3.0f;
        pool.particles = {p};
        pool.step(0.01f);
        ASSERT_EQ(pool.particles.size(), 1u) << c.what;
        const Particle& q = pool.particles[0];
        if (c.lands) {
            EXPECT_EQ(q.position[1], 2.0f) << c.what;
            EXPECT_EQ(q.velocity, (std::array<float, 3>{0.0f, 0.0f, 0.0f})) << c.what;
            EXPECT_EQ(q.spin, 0.0f) << c.what;
            EXPECT_EQ(q.landed, 1) << c.what;
            EXPECT_FLOAT_EQ(q.life, c.age + 0.01f + 2.5f) << c.what;
        } else {
            EXPECT_LT(q.position[1], 2.0f) << c.what << " passes through the ground";
            EXPECT_EQ(q.landed, 0) << c.what;
        }
    }
    // A spark meeting the ground at 10 m/s leaves at 3.5 m/s, its horizontal speed cut.
    ParticlePool pool;
    Particle s = particle(pk::Spark, 0.0f, 1.0f);
    s.position = {0.0f, 0.05f, 0.0f};
    s.velocity = {4.0f, -10.0f, -2.0f};
    pool.particles = {s};
    pool.step(0.01f);
    const Particle& q = pool.particles[0];
    EXPECT_EQ(q.position[1], 0.0f);
    EXPECT_FLOAT_EQ(q.velocity[1], 3.5f);
    EXPECT_FLOAT_EQ(q.velocity[0], 2.4f);
    EXPECT_FLOAT_EQ(q.velocity[2], -1.2f);
    EXPECT_EQ(q.landed, 0);
}

TEST(ParticleStep, ALandedPieceKeepsItsPlaceUntilItsLongerLifeEnds) {
    ParticlePool pool;
    Particle chip = particle(pk::Chip, 0.9f, 1.0f);
    chip.position = {3.0f, 0.02f, 4.0f};
    chip.velocity = {0.0f, -2.0f, 0.0f};
    chip.gravity = 9.81f;
    pool.particles = {chip};
    pool.step(0.05f);
    ASSERT_EQ(pool.particles[0].landed, 1);
    const auto rest = pool.particles[0].position;
    EXPECT_FLOAT_EQ(pool.particles[0].life, 0.95f + 2.5f);
    for (int k = 0; k < 24; ++k) pool.step(0.1f);
    ASSERT_EQ(pool.particles.size(), 1u);
    EXPECT_EQ(pool.particles[0].position, rest);
    EXPECT_NEAR(pool.particles[0].age, 3.35f, 1e-4f);
    pool.step(0.11f);  // past 3.45 s whatever the rounding of the sum
    EXPECT_TRUE(pool.particles.empty());
}

TEST(ParticleStep, ALandingWithoutANumberForTheAgeKeepsTheLife) {
    ParticlePool pool;
    Particle chip = particle(pk::Chip, std::numeric_limits<float>::quiet_NaN(), 1.0f);
    chip.position = {0.0f, 0.01f, 0.0f};
    chip.velocity = {0.0f, -1.0f, 0.0f};
    pool.particles = {chip};
    pool.step(0.05f);
    ASSERT_EQ(pool.particles.size(), 1u);
    EXPECT_EQ(pool.particles[0].landed, 1);
    EXPECT_EQ(pool.particles[0].life, 1.0f);
}

TEST(ParticleStep, OnlySmokeDustAndEmbersDriftWithTheWind) {
    struct Case {
        std::uint8_t kind;
        float tone;
        bool drifts;
    };
    const Case cases[] = {{pk::Smoke, 0.2f, true}, {pk::Smoke, 0.8f, true},     {pk::Dust, 0.5f, true},
                          {pk::Ember, 0.0f, true}, {pk::Spark, 0.0f, false},    {pk::Fire, 0.0f, false},
                          {pk::Fireball, 0.0f, false}, {pk::Flame, 0.0f, false}, {pk::Leaf, 0.0f, false}};
    const float dt = 0.1f, drag = 1.5f;
    for (const Case& c : cases) {
        Particle p = particle(c.kind, 0.2f, 3.0f);
        p.tone = c.tone;
        p.drag = drag;
        p.position = {10.0f, 5.0f, -3.0f};
        p.velocity = {1.0f, 0.5f, 2.0f};
        ParticlePool calm, windy;
        windy.wind_x = 6.0f;
        windy.wind_z = -4.0f;
        calm.particles = windy.particles = {p};
        calm.step(dt);
        windy.step(dt);
        const float f = std::exp(-drag * dt);
        const float ex = c.drifts ? 6.0f * (1.0f - f) : 0.0f;
        const float ez = c.drifts ? -4.0f * (1.0f - f) : 0.0f;
        EXPECT_NEAR(windy.particles[0].velocity[0] - calm.particles[0].velocity[0], ex, 1e-5f) << int(c.kind);
        EXPECT_NEAR(windy.particles[0].velocity[2] - calm.particles[0].velocity[2], ez, 1e-5f) << int(c.kind);
        EXPECT_EQ(windy.particles[0].velocity[1], calm.particles[0].velocity[1]) << int(c.kind);
    }
}

TEST(ParticleStep, SwayAndCurlPushOnlyTheirKinds) {
    // Without drag, gravity or wind a spark or fireball keeps its velocity; the swaying and curling
    // kinds do not.
    struct Case {
        std::uint8_t kind;
        float tone;
        bool pushed;
        bool lifts;  // the curl also pushes upwards
    };
    const Case cases[] = {{pk::Spark, 0.0f, false, false}, {pk::Fireball, 0.0f, false, false},
                          {pk::Glass, 0.0f, false, false}, {pk::Smoke, 0.3f, true, false},
                          {pk::Leaf, 0.0f, true, false},   {pk::Ember, 0.0f, true, false},
                          {pk::Smoke, 0.7f, true, true},   {pk::Dust, 0.1f, true, true}};
    for (const Case& c : cases) {
        ParticlePool pool;
        Particle p = particle(c.kind, 0.4f, 2.0f);
        p.tone = c.tone;
        p.position = {1.0f, 1.0f, 1.0f};
        p.velocity = {0.5f, 0.25f, -0.5f};
        pool.particles = {p};
        pool.step(0.1f);
        const auto& v = pool.particles[0].velocity;
        EXPECT_EQ(v[0] != 0.5f || v[2] != -0.5f, c.pushed) << int(c.kind) << " tone " << c.tone;
        EXPECT_EQ(v[1] != 0.25f, c.lifts) << int(c.kind) << " tone " << c.tone;
        EXPECT_FLOAT_EQ(pool.particles[0].position[1], 1.0f + v[1] * 0.1f);
    }
}

TEST(ParticleStep, ClockWrapsAtAnHour) {
    ParticlePool pool;
    pool.clock = 3599.95f;
    pool.step(0.1f);
    EXPECT_NEAR(pool.clock, 0.05f, 1e-3f);
    pool.step(0.1f);
    EXPECT_NEAR(pool.clock, 0.15f, 1e-3f);
}

TEST(ParticleKinds, PoolKindsMapToSpriteKinds) {
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {{pk::Fire, 0},     {pk::Smoke, 1},      {pk::Spark, 2},
                                                            {pk::Dust, 3},     {pk::Clod, 7},       {pk::Fireball, 12},
                                                            {pk::Flame, 13},   {pk::Ember, 14},     {pk::ShockRing, 15}};
    for (const auto& [pool_kind, sprite] : cases) EXPECT_EQ(sprite_kind_of(pool_kind), sprite) << int(pool_kind);
}

// ---- emission -----------------------------------------------------------------------------

scene::ParticleBurst burst(std::uint8_t kind, std::uint16_t count) {
    scene::ParticleBurst b;
    b.position = {1.0f, 2.0f, 3.0f};
    b.velocity = {0.0f, 5.0f, 0.0f};
    b.position_spread = 0.5f;
    b.velocity_spread = 2.0f;
    b.size = 1.0f;
    b.growth = 0.3f;
    b.life = 2.0f;
    b.drag = 0.4f;
    b.gravity = 9.81f;
    b.tone = 0.7f;
    b.alpha = 0.9f;
    b.ground = -1.0f;
    b.count = count;
    b.kind = kind;
    return b;
}

TEST(ParticleEmit, FirstParticleFromTheSeededGenerator) {
    // Expected values worked out separately from xorshift32 seeded with 0x9e3779b9.
    ParticlePool pool;
    pool.emit(burst(pk::Leaf, 1));
    ASSERT_EQ(pool.particles.size(), 1u);
    const Particle& p = pool.particles[0];
    EXPECT_NEAR(p.position[0], 0.8165935f, 1e-5f);
    EXPECT_NEAR(p.position[1], 2.3757070f, 1e-5f);
    EXPECT_NEAR(p.position[2], 2.9833001f, 1e-5f);
    EXPECT_NEAR(p.velocity[0], 0.8091414f, 1e-5f);
    EXPECT_NEAR(p.velocity[1], 3.7743382f, 1e-5f);
    EXPECT_NEAR(p.velocity[2], 1.2688758f, 1e-5f);
    EXPECT_NEAR(p.life, 1.8137182f, 1e-5f);
    EXPECT_NEAR(p.size, 1.1895888f, 1e-5f);
    EXPECT_NEAR(p.spin, 5.7851443f, 1e-4f);  // leaves tumble ten times faster
    EXPECT_NEAR(p.rotation, 4.2381500f, 1e-4f);
    EXPECT_NEAR(p.seed, 0.5149054f, 1e-6f);
    EXPECT_EQ(p.growth, 0.3f);
    EXPECT_EQ(p.drag, 0.4f);
    EXPECT_EQ(p.gravity, 9.81f);
    EXPECT_EQ(p.tone, 0.7f);
    EXPECT_EQ(p.alpha, 0.9f);
    EXPECT_EQ(p.ground, -1.0f);
    EXPECT_EQ(p.kind, pk::Leaf);
    EXPECT_EQ(p.age, 0.0f);
    EXPECT_EQ(p.landed, 0);
}

TEST(ParticleEmit, CountsFollowRateAndTheClodBudget) {
    struct Case {
        const char* what;
        float rate;
        std::uint8_t kind;
        std::uint16_t count;
        std::uint64_t live_clods;
        std::size_t emitted;
    };
    const Case cases[] = {
        {"every particle", 1.0f, pk::Smoke, 30, 0, 30},
        {"a count of 0 still emits one", 1.0f, pk::Smoke, 0, 0, 1},
        {"a rate of 0 emits one", 0.0f, pk::Smoke, 30, 0, 1},
        {"a negative rate counts as 0", -3.0f, pk::Smoke, 30, 0, 1},
        {"half rounds", 0.5f, pk::Smoke, 5, 0, 3},
        {"a quarter", 0.25f, pk::Dust, 40, 0, 10},
        {"clods stop at the budget", 1.0f, pk::Clod, 50, 230, 10},
        {"no clods over the budget", 1.0f, pk::Clod, 50, 240, 0},
        {"clods under the budget", 1.0f, pk::Clod, 5, 0, 5},
    };
    for (const Case& c : cases) {
        ParticlePool pool;
        pool.rate = c.rate;
        pool.clods = c.live_clods;
        pool.emit(burst(c.kind, c.count));
        EXPECT_EQ(pool.particles.size(), c.emitted) << c.what;
        if (c.kind == pk::Clod) {
            EXPECT_EQ(pool.clods, c.live_clods + c.emitted) << c.what;
        }
    }
}

TEST(ParticleEmit, StartsInsideTheSpreadsAndLivesNoShorterThanAMoment) {
    ParticlePool pool;
    auto b = burst(pk::Spark, 2000);
    b.life = 0.0f;
    pool.emit(b);
    for (const Particle& p : pool.particles) {
        for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(p.position[k] - b.position[k]), 0.5f + 1e-5f);
        const float dx = p.velocity[0] - b.velocity[0], dy = p.velocity[1] - b.velocity[1], dz = p.velocity[2] - b.velocity[2];
        EXPECT_LE(dx * dx + dy * dy + dz * dz, 4.0f + 1e-4f);
        EXPECT_EQ(p.life, 0.05f);
        EXPECT_GE(p.size, 0.8f);
        EXPECT_LT(p.size, 1.2f);
        EXPECT_LE(std::fabs(p.spin), 0.6f);
        EXPECT_GE(p.seed, 0.0f);
        EXPECT_LT(p.seed, 1.0f);
    }
}

TEST(ParticleEmit, AFullPoolOverwritesInsteadOfGrowing) {
    ParticlePool pool;
    pool.emit(burst(pk::Smoke, 5000));
    pool.emit(burst(pk::Fire, 400));
    ASSERT_EQ(pool.particles.size(), kMaxParticles);
    std::size_t fire = 0;
    for (const Particle& p : pool.particles) fire += p.kind == pk::Fire;
    EXPECT_GT(fire, 120u);  // 120 appended, the rest overwrite random slots
    EXPECT_LE(fire, 400u);
}

TEST(ParticleEmit, TheQueueHandsItsBurstsOverInOrderOnce) {
    EmitterQueue queue;
    queue.push(burst(pk::Smoke, 2));
    queue.push(burst(pk::Spark, 1));
    queue.push(burst(pk::Clod, 3));
    ParticlePool pool;
    queue.flush_into(pool);
    ASSERT_EQ(pool.particles.size(), 6u);
    const std::uint8_t kinds[] = {pk::Smoke, pk::Smoke, pk::Spark, pk::Clod, pk::Clod, pk::Clod};
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(pool.particles[k].kind, kinds[k]) << k;
    EXPECT_EQ(pool.clods, 3u);
    EXPECT_TRUE(queue.records.empty());
    queue.flush_into(pool);
    EXPECT_EQ(pool.particles.size(), 6u);
}

// ---- instances ----------------------------------------------------------------------------

Particle at(std::uint8_t kind, float x, float tone = 0.0f) {
    Particle p = particle(kind, 0.5f, 2.0f);
    p.position = {x, 0.0f, 0.0f};
    p.tone = tone;
    return p;
}

scene::FxSprite sprite(std::uint32_t type, float x) {
    scene::FxSprite s;
    s.type = type;
    s.position = {x, 1.0f, 0.0f};
    s.size = 2.0f;
    s.alpha = 0.5f;
    s.alpha_factor = 0.8f;
    s.vector = {x + 3.0f, 5.0f, 4.0f};
    s.tone = 0.4f;
    s.seed = 0.125f;
    return s;
}

TEST(ParticleUpload, ThreeRangesSortedFarToNearWhereBlendingNeedsIt) {
    Built b;
    ParticlePool pool = ParticlePool::create(b.dev);
    EXPECT_EQ(pool.buffer->desc.size, 330752u);
    // x doubles as the distance from the camera at the origin.
    pool.particles = {at(pk::Smoke, 2.0f),  at(pk::Fire, 1.0f),  at(pk::Leaf, 9.0f),     at(pk::Smoke, 30.0f, 0.8f),
                      at(pk::Spark, 40.0f), at(pk::Dust, 10.0f), at(pk::Clod, 3.0f),     at(pk::Fireball, 20.0f),
                      at(pk::ShockRing, 5.0f), at(pk::Ember, -50.0f), at(pk::Flame, 0.5f)};
    const std::vector<scene::FxSprite> sprites = {sprite(1, 7.0f), sprite(0, 8.0f), sprite(2, 6.0f), sprite(7, 1.0f),
                                                  sprite(3, 4.0f), sprite(0, 11.0f)};
    auto queue = b.dev.queue();
    b.dev.push_error_scope(gpu::ErrorFilter::Validation);
    pool.upload(queue, {0.0f, 0.0f, 0.0f}, sprites);
    auto e = b.dev.pop_error_scope();
    ASSERT_TRUE(e && !*e) << (*e)->message;
    // (sprite kind, x) in drawing order.
    const std::pair<float, float> expected[] = {
        {8, 8.0f},  {8, 11.0f},                            // scorch decals first
        {1, 30.0f}, {3, 10.0f}, {1, 2.0f},                 // smoke and dust, far to near
        {4, 9.0f},  {7, 3.0f},  {15, 5.0f},                // pieces and rings as they lie
        {14, -50.0f}, {2, 40.0f}, {12, 20.0f}, {0, 1.0f}, {13, 0.5f},  // fire and sparks, far to near
        {11, 6.0f}, {16, 4.0f},                            // beams and flames
        {10, 7.0f},                                        // light pools
    };
    ASSERT_EQ(pool.instances.size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        EXPECT_EQ(pool.instances[k].misc[1], expected[k].first) << k;
        EXPECT_EQ(pool.instances[k].pos_size[0], expected[k].second) << k;
    }
    EXPECT_EQ(pool.alpha_count, 8u);
    EXPECT_EQ(pool.additive_count, 7u);
    EXPECT_EQ(pool.light_count, 1u);
}

TEST(ParticleUpload, OnlyTheFirst48SpritesCount) {
    ParticlePool pool;
    std::vector<scene::FxSprite> sprites(49, sprite(0, 1.0f));
    sprites[48].type = 1;
    gpu::Instance inst = gpu::create_headless_instance();
    gpu::Device dev = *inst.request_adapter()->request_device({});
    auto queue = dev.queue();
    pool.upload(queue, {}, sprites);
    EXPECT_EQ(pool.instances.size(), 48u);
    EXPECT_EQ(pool.light_count, 0u);
}

TEST(ParticleUpload, ParticleAndSpriteInstances) {
    Particle light = at(pk::Smoke, 0.0f, 0.7f);
    light.age = 1.0f;
    light.life = 2.0f;
    light.size = 0.5f;
    light.growth = 2.0f;
    const auto a = particle_instance(light);
    const float grown = 2.0f * 2.0f * (1.0f - std::pow(0.5f, 1.6f)) + 0.5f;  // growth slows towards the end
    EXPECT_FLOAT_EQ(a.pos_size[3], grown);
    EXPECT_FLOAT_EQ(a.misc[3], 0.5f / grown);
    EXPECT_FLOAT_EQ(a.prm[0], 0.5f);
    Particle dark = light;
    dark.tone = 0.3f;
    const auto d = particle_instance(dark);
    EXPECT_FLOAT_EQ(d.pos_size[3], 1.0f * 2.0f + 0.5f);
    EXPECT_EQ(d.misc[3], 1.0f);
    Particle old = dark;
    old.age = 5.0f;
    EXPECT_EQ(particle_instance(old).prm[0], 1.0f);  // the life fraction is clamped
    EXPECT_EQ(particle_instance(at(pk::Fire, 0.0f)).vel_aspect[3], 1.25f);
    EXPECT_EQ(particle_instance(at(pk::Flame, 0.0f)).vel_aspect[3], 2.0f);
    EXPECT_EQ(particle_instance(at(pk::Ember, 0.0f)).vel_aspect[3], 1.0f);

    struct Case {
        std::uint32_t type;
        float kind;
        std::array<float, 3> velocity;
        float tone, alpha, seed;
    };
    // Position (2, 1, 0): the seed of the fixed sprites is fract(|3 z + 7 x|) = 0.
    const Case cases[] = {
        {0, 8, {0, 0, 0}, 0.0f, 0.5f, 0.0f},
        {1, 10, {0, 0, 0}, 0.0f, 5.0f * 0.5f, 0.0f},  // the vector's x is the pool's alpha factor
        {2, 11, {3, 4, 4}, 0.0f, 0.8f * 0.5f, 0.0f},  // towards the beam's end point
        {3, 16, {5, 5, 4}, 0.4f, 0.8f * 0.5f, 0.125f},
    };
    for (const Case& c : cases) {
        const auto s = sprite_instance(sprite(c.type, 2.0f));
        EXPECT_EQ(s.misc[1], c.kind) << c.type;
        EXPECT_EQ((std::array<float, 3>{s.vel_aspect[0], s.vel_aspect[1], s.vel_aspect[2]}), c.velocity) << c.type;
        EXPECT_EQ(s.vel_aspect[3], 0.0f);
        EXPECT_EQ(s.prm[0], 1.0f);
        EXPECT_FLOAT_EQ(s.prm[1], c.seed) << c.type;
        EXPECT_FLOAT_EQ(s.prm[2], c.tone) << c.type;
        EXPECT_FLOAT_EQ(s.prm[3], c.alpha) << c.type;
        EXPECT_EQ(s.pos_size, (std::array<float, 4>{2.0f, 1.0f, 0.0f, 2.0f}));
        EXPECT_EQ(s.misc[0], 0.0f);
        EXPECT_EQ(s.misc[3], 0.0f);
    }
    scene::FxSprite odd = sprite(0, 0.1f);
    odd.position = {0.1f, 0.0f, -0.5f};
    EXPECT_NEAR(sprite_instance(odd).prm[1], 0.8f, 1e-6f);  // |3 (-0.5) + 0.7| = 0.8
}

// ---- shader and pipelines ------------------------------------------------------------------

TEST(ParticleShader, RecordsMatchTheShaderStructs) {
    const std::string text = particle_shader_source();
    auto u = wgsl_struct_layout(text, "U");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->size, sizeof(ParticleUniform));
    const std::pair<const char*, std::size_t> fields[] = {
        {"pv", offsetof(ParticleUniform, pv)},           {"right", offsetof(ParticleUniform, right)},
        {"up", offsetof(ParticleUniform, up)},           {"sun_dir", offsetof(ParticleUniform, sun_dir)},
        {"sun_col", offsetof(ParticleUniform, sun_col)}, {"amb", offsetof(ParticleUniform, amb)},
        {"misc", offsetof(ParticleUniform, misc)},       {"cam", offsetof(ParticleUniform, cam)}};
    ASSERT_EQ(u->members.size(), std::size(fields));
    for (std::size_t k = 0; k < std::size(fields); ++k) {
        EXPECT_EQ(u->members[k].name, fields[k].first);
        EXPECT_EQ(u->members[k].offset, fields[k].second) << fields[k].first;
    }
    // The instance attributes, one per location, fill the buffer's stride.
    auto reflection = gpu::reflect_wgsl(text);
    ASSERT_TRUE(reflection.has_value()) << reflection.error();
    const gpu::EntryPoint* vs = reflection->entry("vs");
    ASSERT_NE(vs, nullptr);
    ASSERT_EQ(vs->inputs.size(), 4u);
    const auto layout = particle_instance_layout();
    EXPECT_EQ(layout.array_stride, sizeof(ParticleInstance));
    EXPECT_EQ(layout.step_mode, gpu::VertexStepMode::Instance);
    for (std::uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(vs->inputs[k].location, k);
        EXPECT_EQ(vs->inputs[k].components, 4u);
        EXPECT_EQ(layout.attributes[k].offset, 16u * k);
    }
    ASSERT_NE(reflection->entry("fs"), nullptr);
}


TEST(ParticlePipelines, ThreeBlendGroupsPerTarget) {
    using B = gpu::BlendFactor;
    struct Case {
        std::uint32_t index;
        bool keep_alpha;
        const char* label;
        gpu::BlendComponent colour, alpha;
    };
    const Case cases[] = {
        {0, false, "particles alpha", {B::SrcAlpha, B::OneMinusSrcAlpha}, {B::SrcAlpha, B::OneMinusSrcAlpha}},
        {1, false, "particles fire (premultiplied)", {B::One, B::OneMinusSrcAlpha}, {B::One, B::OneMinusSrcAlpha}},
        {2, false, "light pools", {B::Dst, B::One}, {B::Zero, B::One}},
        {0, true, "particles alpha", {B::SrcAlpha, B::OneMinusSrcAlpha}, {B::Zero, B::One}},
        {1, true, "particles fire (premultiplied)", {B::One, B::OneMinusSrcAlpha}, {B::Zero, B::One}},
        {2, true, "light pools", {B::Dst, B::One}, {B::Zero, B::One}},
    };
    Built b;
    b.dev.push_error_scope(gpu::ErrorFilter::Validation);
    for (const Case& c : cases) {
        ParticleTarget target{gpu::TextureFormat::Rgba16Float, gpu::TextureFormat::Depth32Float, c.keep_alpha, 4};
        auto set = ParticlePipelines::create(b.dev, b.uniforms, b.textures, target);
        const auto& p = set.pipelines[c.index];
        ASSERT_TRUE(p && p->valid) << c.label;
        const auto& d = p->desc;
        EXPECT_EQ(d.label, c.label);
        EXPECT_EQ(set.module->label, "particles");
        EXPECT_EQ(set.layout->desc.label, "particles");
        const auto& blend = *d.fragment->targets.at(0)->blend;
        EXPECT_EQ(blend.color.src_factor, c.colour.src_factor) << c.label;
        EXPECT_EQ(blend.color.dst_factor, c.colour.dst_factor) << c.label;
        EXPECT_EQ(blend.alpha.src_factor, c.alpha.src_factor) << c.label << " keep " << c.keep_alpha;
        EXPECT_EQ(blend.alpha.dst_factor, c.alpha.dst_factor) << c.label << " keep " << c.keep_alpha;
        EXPECT_EQ(blend.color.operation, gpu::BlendOperation::Add);
        EXPECT_EQ(d.fragment->targets[0]->write_mask, gpu::color_writes::All);
        EXPECT_EQ(d.vertex.stage.entry_point, "vs");
        EXPECT_EQ(d.fragment->stage.entry_point, "fs");
        EXPECT_EQ(d.multisample.count, 4u);
        EXPECT_EQ(d.primitive.cull_mode, gpu::CullMode::None);
        EXPECT_EQ(d.primitive.topology, gpu::PrimitiveTopology::TriangleList);
        // Sprites are tested against the scene but never write depth.
        ASSERT_TRUE(d.depth_stencil.has_value());
        EXPECT_FALSE(d.depth_stencil->depth_write_enabled);
        EXPECT_EQ(d.depth_stencil->depth_compare, gpu::CompareFunction::LessEqual);
    }
    auto e = b.dev.pop_error_scope();
    ASSERT_TRUE(e && !*e) << (*e)->message;
}

TEST(ParticlePipelines, NoDepthFormatNoDepthStateAndAtLeastOneSample) {
    Built b;
    b.dev.push_error_scope(gpu::ErrorFilter::Validation);
    auto set = ParticlePipelines::create(b.dev, b.uniforms, b.textures,
                                         {gpu::TextureFormat::Bgra8Unorm, std::nullopt, true, 0});
    for (const auto& p : set.pipelines) {
        ASSERT_TRUE(p->valid);
        EXPECT_FALSE(p->desc.depth_stencil.has_value());
        EXPECT_EQ(p->desc.multisample.count, 1u);
        EXPECT_EQ(p->desc.fragment->targets[0]->format, gpu::TextureFormat::Bgra8Unorm);
    }
    auto e = b.dev.pop_error_scope();
    ASSERT_TRUE(e && !*e) << (*e)->message;
}

TEST(ParticlePipelines, ATextureGroupThatDisagreesWithTheShaderFails) {
    Built b;
    auto wrong = b.dev.create_bind_group_layout(
        {"particles textures",
         {{0, gpu::stage::Fragment, gpu::BindingType::texture(gpu::ViewDimension::D2, gpu::TextureSampleType::Float)},
          {1, gpu::stage::Fragment, gpu::BindingType::texture(gpu::ViewDimension::D2, gpu::TextureSampleType::Float)},
          {2, gpu::stage::Fragment, gpu::BindingType::sampler_of(gpu::SamplerBindingType::Filtering)}}});
    b.dev.push_error_scope(gpu::ErrorFilter::Validation);
    auto set = ParticlePipelines::create(b.dev, b.uniforms, wrong, {});
    auto e = b.dev.pop_error_scope();
    ASSERT_TRUE(e && *e);
    EXPECT_FALSE(set.pipelines[0]->valid);
}

}  // namespace
}  // namespace dv::render
