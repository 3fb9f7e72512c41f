// Bursts come from the game and its modes with whatever figures they computed, NaN and infinities
// included: emitting and stepping must never crash, the pool never outgrows its limit, and after a
// step no expired particle is left and the clod count matches the pool.
#include "dv-render/particles.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool has(std::size_t n) const { return size - at >= n; }
    template <class T>
    T take() {
        T v{};
        if (!has(sizeof(T))) {
            at = size;
            return v;
        }
        std::memcpy(&v, data + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    dv::render::ParticlePool pool;
    pool.rate = in.take<float>();
    pool.wind_x = in.take<float>();
    pool.wind_z = in.take<float>();
    pool.clod_limit = in.take<std::uint16_t>();
    for (int op = 0; op < 64 && in.has(1); ++op) {
        if (in.take<std::uint8_t>() & 1) {
            dv::scene::ParticleBurst b;
            for (float& v : b.position) v = in.take<float>();
            for (float& v : b.velocity) v = in.take<float>();
            b.position_spread = in.take<float>();
            b.velocity_spread = in.take<float>();
            b.size = in.take<float>();
            b.growth = in.take<float>();
            b.life = in.take<float>();
            b.drag = in.take<float>();
            b.gravity = in.take<float>();
            b.tone = in.take<float>();
            b.alpha = in.take<float>();
            b.ground = in.take<float>();
            b.count = in.take<std::uint16_t>() & 0x0fff;
            b.kind = in.take<std::uint8_t>();
            pool.emit(b);
            if (pool.particles.size() > dv::render::kMaxParticles) __builtin_trap();
        } else {
            pool.step(in.take<float>());
            std::uint64_t clods = 0;
            for (const auto& p : pool.particles) {
                if (p.age >= p.life) __builtin_trap();
                clods += p.kind == dv::render::particle_kind::Clod;
            }
            if (clods != pool.clods) __builtin_trap();
        }
    }
    return 0;
}
