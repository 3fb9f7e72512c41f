#pragma once
// Content that ships inside the engine: the JSON files of engine/dv-core/data, compiled in as bytes.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace dv::core {

struct EmbeddedFile {
    const char* path;  // below data/, e.g. "liveries.json"
    const unsigned char* bytes;
    std::size_t size;

    std::string_view text() const { return {reinterpret_cast<const char*>(bytes), size}; }
};

// Every embedded file, in path order.
std::span<const EmbeddedFile> embedded_files();

inline std::optional<std::string_view> embedded_file(std::string_view path) {
    for (const auto& f : embedded_files()) {
        if (path == f.path) return f.text();
    }
    return std::nullopt;
}

}  // namespace dv::core
