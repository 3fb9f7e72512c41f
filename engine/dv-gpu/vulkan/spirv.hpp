#pragma once
// WGSL to SPIR-V for the Vulkan back end. The engine assembles its WGSL at run time and gives each
// pipeline its own override values, so texts are translated when pipelines are made, by naga in a
// helper process (tools/wgsl-check/translate.mjs), and kept per instance by their text.
#include "dv-core/result.hpp"
#include "dv-gpu/types.hpp"
#include "dv-gpu/wgsl_reflect.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dv::gpu {

// The text with every overridable constant made a plain constant: the pipeline's value where it
// gives one, else the declaration's default. naga's SPIR-V writer takes no overrides, so each set
// of values is a text of its own. Fails when a constant has neither, or a value does not fit its type.
Result<std::string> apply_overrides(const std::string& wgsl, const ShaderReflection& reflection,
                                    const std::vector<ConstantEntry>& constants);

// Runs `node script` with the text on stdin; the SPIR-V words it writes, or naga's report.
Result<std::vector<std::uint32_t>> run_wgsl_translator(const std::string& script, const std::string& wgsl);

// Translations already made, by text; one per instance, shared by its devices.
class SpirvCache {
public:
    explicit SpirvCache(std::string script) : script_(std::move(script)) {}
    Result<std::vector<std::uint32_t>> translate(const std::string& wgsl);
    std::size_t size() const;

private:
    std::string script_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::uint32_t>> done_;
};

}  // namespace dv::gpu
