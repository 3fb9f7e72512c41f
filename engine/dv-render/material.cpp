#include "dv-render/material.hpp"

#include "dv-core/json_read.hpp"

#include <cstring>

namespace dv::render {

namespace {

constexpr std::pair<const char*, MaterialKind> kKindNames[] = {
    {"Flat", MaterialKind::Flat},           {"Surface", MaterialKind::Surface},
    {"WallAtlas", MaterialKind::WallAtlas}, {"RoofAtlas", MaterialKind::RoofAtlas},
    {"Water", MaterialKind::Water},         {"Foliage", MaterialKind::Foliage},
    {"Ground", MaterialKind::Ground},       {"Pier", MaterialKind::Pier},
    {"Crops", MaterialKind::Crops},         {"Awning", MaterialKind::Awning},
    {"Solar", MaterialKind::Solar},         {"Hedge", MaterialKind::Hedge},
    {"Bark", MaterialKind::Bark},           {"DitchBank", MaterialKind::DitchBank},
    {"DitchWater", MaterialKind::DitchWater}, {"SignAtlas", MaterialKind::SignAtlas},
    {"LampGlow", MaterialKind::LampGlow},   {"TrafficLight", MaterialKind::TrafficLight},
    {"CarPaint", MaterialKind::CarPaint},   {"Glass", MaterialKind::Glass},
    {"FoliageCard", MaterialKind::FoliageCard}, {"GardenGround", MaterialKind::GardenGround},
    {"Flag", MaterialKind::Flag},           {"CarLight", MaterialKind::CarLight},
    {"Paving", MaterialKind::Paving},       {"Blob", MaterialKind::Blob},
    {"CarGrille", MaterialKind::CarGrille}, {"CarTyre", MaterialKind::CarTyre},
    {"Trim", MaterialKind::Trim},           {"FacadeGlass", MaterialKind::FacadeGlass},
};

float num_or(const core::Json& obj, std::string_view key, float fallback) {
    if (auto v = core::read_number(obj, key)) return static_cast<float>(*v);
    return fallback;
}

}  // namespace

std::uint8_t variant_group_of(const MaterialDesc& m) {
    switch (static_cast<MaterialKind>(m.kind)) {
        case MaterialKind::Surface: return m.params[20] > 0.5f ? 4 : 10;
        case MaterialKind::WallAtlas:
        case MaterialKind::FacadeGlass: return 1;
        case MaterialKind::Water:
        case MaterialKind::DitchWater: return 2;
        case MaterialKind::CarPaint:
        case MaterialKind::CarGrille:
        case MaterialKind::CarTyre: return 3;
        case MaterialKind::RoofAtlas: return 5;
        case MaterialKind::Ground:
        case MaterialKind::Crops: return 6;
        case MaterialKind::Trim: return 7;
        case MaterialKind::Glass: return 8;
        case MaterialKind::Pier:
        case MaterialKind::Awning:
        case MaterialKind::Solar:
        case MaterialKind::Hedge:
        case MaterialKind::Bark:
        case MaterialKind::DitchBank:
        case MaterialKind::LampGlow:
        case MaterialKind::TrafficLight:
        case MaterialKind::GardenGround:
        case MaterialKind::CarLight: return 9;
        case MaterialKind::Paving: return 10;
        default: return 0;
    }
}

std::uint8_t BankMaterial::variant_group() const { return variant_group_of(desc); }

bool variant_eligible(bool enabled, const MaterialDesc& m) {
    return enabled && m.flags[0] == 0 && m.texture != "engine:house_trim";
}

std::optional<std::array<float, 3>> json_get_vec3(const core::Json& obj, std::string_view key) {
    const core::Json* v = core::member(obj, key);
    if (!v || !v->is_array() || v->size() < 3) return std::nullopt;
    std::array<float, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!(*v)[i].is_number()) return std::nullopt;
        out[i] = static_cast<float>((*v)[i].get<double>());
    }
    return out;
}

std::vector<float> json_get_f32_list(const core::Json& obj, std::string_view key) {
    std::vector<float> out;
    const core::Json* v = core::member(obj, key);
    if (!v || !v->is_array()) return out;
    for (const auto& e : *v)
        if (e.is_number()) out.push_back(static_cast<float>(e.get<double>()));
    return out;
}

MaterialDesc material_from_json(const core::Json& obj) {
    MaterialDesc m;
    m.name = core::read_text_or(obj, "name", "");
    m.map = core::read_text(obj, "map");
    m.normal = core::read_text(obj, "normal");
    m.texture = core::read_text(obj, "texture");
    if (auto k = core::read_text(obj, "kind")) {
        for (const auto& [name, kind] : kKindNames)
            if (*k == name) m.kind = static_cast<std::uint32_t>(kind);
    } else {
        m.kind = core::read_u32(obj, "kind", 0);
    }
    const auto color = json_get_vec3(obj, "color").value_or(std::array<float, 3>{1, 1, 1});
    const auto emissive = json_get_vec3(obj, "emissive").value_or(std::array<float, 3>{0, 0, 0});
    const bool blended = num_or(obj, "opacity", 1.0f) < 1.0f || core::read_true_only(obj, "blended");
    m.params = {color[0], color[1], color[2], num_or(obj, "opacity", 1.0f),
                static_cast<float>(m.kind), num_or(obj, "scale", 1.0f), num_or(obj, "roughness", 0.8f),
                num_or(obj, "metalness", 0.0f),
                num_or(obj, "alpha_test", 0.0f), blended ? 1.0f : 0.0f, num_or(obj, "normal_strength", 1.0f),
                num_or(obj, "pull", 0.0f),
                emissive[0], emissive[1], emissive[2], num_or(obj, "emissive_strength", 0.0f),
                0, 0, 0, 0,
                num_or(obj, "surface", 0.0f), 0, 0, 0};
    const auto wave = json_get_f32_list(obj, "wave");
    for (std::size_t i = 0; i < wave.size() && i < 4; ++i) m.params[16 + i] = wave[i];
    m.variant = core::read_u32(obj, "variant", 0);
    m.flags[0] = core::read_true_only(obj, "no_variants") ? 1 : 0;
    m.flags[2] = core::read_true_only(obj, "wide") ? 1 : 0;
    return m;
}

MaterialDesc material_from_world(const data::Material& w) {
    core::Json obj = w.params.is_object() ? w.params : core::Json::object();
    if (!obj.contains("name") || !obj["name"].is_string()) obj["name"] = w.recipe;
    if (!obj.contains("kind")) obj["kind"] = w.recipe;
    if (auto it = w.textures.find("map"); it != w.textures.end() && !obj.contains("map")) obj["map"] = it->second;
    if (auto it = w.textures.find("normal"); it != w.textures.end() && !obj.contains("normal")) obj["normal"] = it->second;
    return material_from_json(obj);
}

std::uint64_t material_stride(const gpu::Limits& limits) {
    const std::uint64_t a = std::max<std::uint64_t>(limits.min_uniform_buffer_offset_alignment, 1);
    return (96 + a - 1) / a * a;
}

std::vector<std::uint8_t> params_bytes(const MaterialParams& p) {
    std::vector<std::uint8_t> out(96);
    std::memcpy(out.data(), p.data(), 96);
    return out;
}

gpu::BindGroup make_material_bind_group(gpu::Device& device, const gpu::BindGroupLayout& layout,
                                        const gpu::Buffer& bank, std::uint64_t offset, const gpu::TextureView& first,
                                        const gpu::TextureView& second, const gpu::Sampler& sampler) {
    return device.create_bind_group({"material",
                                     layout,
                                     {{0, nullptr, 0, std::nullopt, first, nullptr},
                                      {1, nullptr, 0, std::nullopt, second, nullptr},
                                      {2, bank, offset, 96, nullptr, nullptr},
                                      {3, nullptr, 0, std::nullopt, nullptr, sampler}}});
}

}  // namespace dv::render
