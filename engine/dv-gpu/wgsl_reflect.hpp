#pragma once
// What the GPU layer needs to know of a WGSL text to check pipelines against it: the resource
// bindings, the entry points with their inputs and outputs, the overridable constants, and which
// bindings each entry point reaches. It is a reader of declarations, not a compiler: the real
// compiler of a back end still has the last word on the text.
#include "dv-core/result.hpp"
#include "dv-gpu/types.hpp"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace dv::gpu {

struct ShaderBinding {
    std::uint32_t group = 0;
    std::uint32_t binding = 0;
    std::string name;
    BindingType type;          // the layout entry kind the declaration asks for
    bool sampler_any = false;  // a plain `sampler`: filtering or non-filtering both fit
    bool float_any = false;    // a float texture: filterable or unfilterable both fit
};

struct ShaderIo {
    std::uint32_t location = 0;
    SampleKind kind = SampleKind::Float;  // Float, Uint or Sint
    std::uint32_t components = 0;
};

enum class ShaderStage : std::uint8_t { Vertex, Fragment, Compute };

struct EntryPoint {
    std::string name;
    ShaderStage stage = ShaderStage::Vertex;
    std::vector<ShaderIo> inputs;   // vertex inputs (vertex stage)
    std::vector<ShaderIo> outputs;  // colour outputs (fragment stage)
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bindings;  // (group, binding) reached
};

struct ShaderOverride {
    std::string name;
    std::string type;  // bool, f32, u32 or i32; empty when the declaration names none
    bool has_default = false;
    // Byte offsets in the text: where the declaration starts (its attributes included), where its
    // `override` keyword ends, and just past its ';'.
    std::size_t begin = 0;
    std::size_t keyword_end = 0;
    std::size_t end = 0;
};

struct ShaderReflection {
    std::vector<ShaderBinding> bindings;
    std::vector<EntryPoint> entry_points;
    std::vector<ShaderOverride> overrides;

    const EntryPoint* entry(const std::string& name) const;
    const ShaderBinding* binding(std::uint32_t group, std::uint32_t binding) const;
};

// Fails with a short text on a text whose top level it cannot follow.
Result<ShaderReflection> reflect_wgsl(const std::string& text);

}  // namespace dv::gpu
