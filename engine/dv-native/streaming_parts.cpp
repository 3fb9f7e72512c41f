#include "dv-core/num.hpp"
#include "dv-native/streaming.hpp"

#include <cmath>

namespace dv::native {

std::pair<std::int32_t, std::int32_t> national_page_cell(double x, double z) {
    return {saturating_cast<std::int32_t>(std::floor(x / kNationalPageMetres)),
            saturating_cast<std::int32_t>(std::floor(z / kNationalPageMetres))};
}

ChunkRequest chunk_request_from_json(const core::Json& r) {
    ChunkRequest job;
    job.name = core::read_text_or(r, "key", "");
    job.want_aerial = core::read_true_only(r, "aerial");
    job.roofs_path = core::read_text(r, "roof");
    job.trees_path = core::read_text(r, "trees");
    job.facades_path = core::read_text(r, "facade");
    job.chunk_path = core::read_text(r, "file");
    if (const core::Json* p = core::member(r, "prov")) {
        std::optional<std::uint64_t> prov;
        if (p->is_number_unsigned()) prov = p->get<std::uint64_t>();
        else if (p->is_number_integer() && p->get<std::int64_t>() >= 0) prov = static_cast<std::uint64_t>(p->get<std::int64_t>());
        // Provinces are numbered within 32 bits; a larger figure names none.
        if (prov && *prov <= UINT32_MAX) {
            job.kind = 1;
            job.province = static_cast<std::uint32_t>(*prov);
        }
    }
    job.want_near = core::read_true_only(r, "render");
    job.want_trees = core::read_true_only(r, "game");
    return job;
}

std::uint64_t phone_heap_limit(std::string_view q) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    if (q == "hoog") return 1229 * MiB;
    if (q == "midden") return 614 * MiB;
    if (q == "ultra") return 2458 * MiB;
    return 307 * MiB;
}

std::uint64_t phone_renderer_limit(std::string_view q) {
    constexpr std::uint64_t MiB = 1024 * 1024;
    if (q == "hoog") return 128 * MiB;
    if (q == "midden") return 96 * MiB;
    if (q == "ultra") return 256 * MiB;
    return 64 * MiB;
}

bool reduced_textures(bool phone, std::string_view q) {
    return phone || q == "laag" || q == "midden" || q == "medium" || q == "low";
}

std::optional<std::filesystem::path> tile_tree_file(std::string_view folder, std::string_view path) {
    if (folder.empty() || path.empty()) return std::nullopt;
    if (path.front() == '/' || path.front() == '\\') return std::nullopt;
    std::size_t start = 0;
    for (;;) {
        const auto end = path.find_first_of("/\\", start);
        const auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // ".." climbs out; a drive or device prefix ("C:") makes the rest absolute on the host's system.
        if (part == ".." || part.find(':') != std::string_view::npos) return std::nullopt;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::filesystem::path(folder) / std::filesystem::path(path);
}

}  // namespace dv::native
