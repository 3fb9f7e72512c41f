#include "dv-game/defs/read.hpp"

#include <stdexcept>

namespace dv::game {

void fatal_document(std::string_view path, std::string_view error) {
    throw std::logic_error(std::string(path) + ": " + std::string(error));
}

std::string_view compiled_document(std::string_view path) {
    auto text = core::embedded_file(embedded_files(), path);
    if (!text) fatal_document(path, "not compiled in");
    return *text;
}

std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names) {
    std::string out = "unknown variant `" + std::string(found) + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

}  // namespace dv::game
