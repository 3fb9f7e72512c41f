#pragma once
// Content that ships inside the engine: the JSON files of a library's data/ folder, compiled in as
// bytes (dv-core's own through `embedded_files()` here; other libraries declare theirs the same way).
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

// The file at `path` in a library's embedded set.
inline std::optional<std::string_view> embedded_file(std::span<const EmbeddedFile> files, std::string_view path) {
    for (const auto& f : files) {
        if (path == f.path) return f.text();
    }
    return std::nullopt;
}

inline std::optional<std::string_view> embedded_file(std::string_view path) {
    return embedded_file(embedded_files(), path);
}

}  // namespace dv::core
