#pragma once
// WGSL assembly: the world shader's compiled-in parts joined, specialised by constants, cut at
// marked sections and material-group branches, and pruned to the entry points a module needs.
// Every operation is a pure text transformation and total: none fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv::render {

extern const char* const kWorldPart1;
extern const char* const kWorldPart2;
extern const char* const kWorldPart3;
extern const char* const kWorldPart4;
extern const char* const kWorldPart5;
extern const char* const kWorldPart6;
extern const char* const kWorldPart7;
extern const char* const kWorldPart8;

std::string replace_first(std::string_view text, std::string_view from, std::string_view to);
std::string cut_marked_section(std::string_view text, std::string_view start, std::string_view end);
std::string strip_facade(std::string_view text);
std::string specialise_groups(std::string_view text, std::uint32_t mask);
std::string prune_to_entries(std::string_view text, const std::vector<std::string>& entries);
std::optional<std::size_t> matching_brace(std::string_view text, std::size_t open);

std::string assemble_world_shader(bool crops);
std::string world_source_car(bool car);
std::string vehicle_world_source();
std::string world_source_for(std::uint32_t groups, bool phone, bool solid, bool car);
std::string skin_source();
std::string tree_source();
std::string drop_car_probe(std::string_view text);
std::string post_shader_source();

// Render tricks: opt-in tricks are on only when listed in DV_TRICKS_ON; every other trick is on
// unless listed in DV_TRICKS_OFF (or that list is "all"). Both lists are read once per process.
bool trick_enabled(std::string_view name);

// One member of a WGSL struct as laid out in a uniform or storage buffer.
struct WgslMember {
    std::string name;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};
struct WgslStructLayout {
    std::vector<WgslMember> members;
    std::uint32_t size = 0;
    std::uint32_t align = 0;
};
// The layout of the named struct of a WGSL text, from its member types (scalars, vectors,
// matrices, fixed arrays and other structs of the same text); none when it cannot be read.
std::optional<WgslStructLayout> wgsl_struct_layout(std::string_view text, std::string_view name);

}  // namespace dv::render
