#include "dv-game/game/stream_index.hpp"

#include "dv-data/indexes.hpp"

#include <string_view>

namespace dv::game {

Result<WorldIndex> WorldIndex::parse(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto baked = data::read_baked_index(text);
    if (!baked) return fail(std::move(baked.error()));
    WorldIndex index;
    index.budgets = std::move(baked->stream);
    index.chunk_size = baked->chunk_size;
    index.chunks.reserve(baked->chunks.size());
    for (auto& c : baked->chunks) {
        index.chunks.push_back({std::move(c.key), c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]});
    }
    return index;
}

}  // namespace dv::game
