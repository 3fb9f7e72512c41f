#pragma once
// The material bank: one entry per world material with its shader parameter block, kind and
// pipeline group; the bind group of an entry; and the small JSON readers of the material reader.
#include "dv-core/json_write.hpp"
#include "dv-data/typed_dvb.hpp"
#include "dv-gpu/gpu.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dv::render {

enum class MaterialKind : std::uint32_t {
    Flat = 0, Surface = 1, WallAtlas = 2, RoofAtlas = 3, Water = 4, Foliage = 5, Ground = 6, Pier = 7,
    Crops = 8, Awning = 9, Solar = 10, Hedge = 11, Bark = 12, DitchBank = 13, DitchWater = 14,
    SignAtlas = 15, LampGlow = 16, TrafficLight = 17, CarPaint = 18, Glass = 19, FoliageCard = 20,
    GardenGround = 22, Flag = 23, CarLight = 25, Paving = 26, Blob = 27, CarGrille = 28, CarTyre = 29,
    Trim = 30, FacadeGlass = 31,
};

// The 96-byte `Material` uniform of the world shader: six vec4 in declaration order.
using MaterialParams = std::array<float, 24>;

// A material description as the material reader makes it.
struct MaterialDesc {
    std::string name;
    std::optional<std::string> map;
    std::optional<std::string> normal;
    std::optional<std::string> texture;  // the engine texture id, e.g. "engine:house_trim"
    MaterialParams params{};
    std::uint32_t kind = 0;
    std::uint32_t variant = 0;
    std::array<std::uint8_t, 5> flags{};  // [0] no variant planning, [2] second pipeline of the group
};

struct BankMaterial {
    MaterialDesc desc;
    gpu::Buffer buffer;
    gpu::BindGroup bind_group;
    std::uint64_t params_offset = 0;

    // The pipeline group 0 to 10 of the material's kind.
    std::uint8_t variant_group() const;
};

std::uint8_t variant_group_of(const MaterialDesc& m);
bool variant_eligible(bool enabled, const MaterialDesc& m);

std::optional<std::array<float, 3>> json_get_vec3(const core::Json& obj, std::string_view key);
// Numbers of a list in order; other elements are skipped (the material reader's rule).
std::vector<float> json_get_f32_list(const core::Json& obj, std::string_view key);

// The least material reader: a world material's parameters (a JSON object in its params text)
// give the name, textures, kind and parameter block; absent members keep their defaults.
MaterialDesc material_from_json(const core::Json& obj);
MaterialDesc material_from_world(const data::Material& m);

// 96 rounded up to the device's uniform offset alignment.
std::uint64_t material_stride(const gpu::Limits& limits);
std::vector<std::uint8_t> params_bytes(const MaterialParams& p);

gpu::BindGroup make_material_bind_group(gpu::Device& device, const gpu::BindGroupLayout& layout,
                                        const gpu::Buffer& bank, std::uint64_t offset, const gpu::TextureView& first,
                                        const gpu::TextureView& second, const gpu::Sampler& sampler);

}  // namespace dv::render
