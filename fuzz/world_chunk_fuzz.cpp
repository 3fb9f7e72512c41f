// The world part of a streamed chunk from arbitrary bytes: decoded (remapped when the input asks,
// with a natural-tree file beside it when it brings one) and turned into the game's ground tiles
// and obstacles. Errors are values; every ground tile handed on is whole and in range.
#include "dv-session/chunk_decode.hpp"
#include "dv-session/world_load.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace dv;
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::uint32_t province = data[1] % 4;
    std::span<const std::uint8_t> rest(data + 2, size - 2);

    session::ChunkLoadContext ctx;
    constexpr std::string_view maps = R"({"provinces":[{"mat":[3,1],"seg":100,"circle":7},{"seg":4294967295},{}]})";
    if (!ctx.load_province_remap(std::span(reinterpret_cast<const std::uint8_t*>(maps.data()), maps.size()))) std::abort();
    if ((flags & 2) && rest.size() >= 2) {
        const std::size_t n = std::min<std::size_t>(rest[0] | (std::size_t(rest[1]) << 8), rest.size() - 2);
        ctx.put_trees("0_0", render::Bytes(rest.begin() + 2, rest.begin() + 2 + static_cast<std::ptrdiff_t>(n)));
        rest = rest.subspan(2 + n);
    }
    auto doc = ctx.decode_world_chunk("0_0", rest, (flags & 1) != 0, province);
    if (ctx.side_files.contains(session::treesnat_path("0_0"))) std::abort();
    if (!doc) {
        if (doc.error().empty()) std::abort();
        return 0;
    }
    const game::GameChunk g = session::game_chunk_from_world("0_0", *doc);
    for (const game::ChunkTile& t : g.tiles) {
        if (t.vertices.size() % 3 != 0 || t.indices.size() % 3 != 0) std::abort();
        if (!game::ground_tile_key(t.name)) std::abort();
        for (const std::uint32_t i : t.indices)
            if (i >= t.vertices.size() / 3) std::abort();
        for (const float v : t.vertices)
            if (!std::isfinite(v)) std::abort();
    }
    return 0;
}
