#pragma once
// The integer hasher and the cell key that every spatial grid of the world shares, and the index
// of an unordered node pair.
#include <cstddef>
#include <cstdint>

namespace dv::world {

constexpr std::uint64_t cell_hash(std::uint64_t key) {
    const std::uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

constexpr std::uint64_t id_hash(std::uint32_t key) { return cell_hash(key); }

// Unique for columns and rows in −32768 … 32767; computed in 64 bits so that nothing wraps beyond.
constexpr std::int64_t cell_key(std::int32_t cx, std::int32_t cz) {
    return static_cast<std::int64_t>(cx) * 65536 + static_cast<std::int64_t>(cz) + 0x80008000ll;
}

constexpr std::uint64_t pair_index(std::uint64_t n, std::uint32_t a, std::uint32_t b) {
    return n * (a < b ? a : b) + (a < b ? b : a);
}

// Hasher object for the standard unordered containers keyed by cell keys.
struct CellHasher {
    std::size_t operator()(std::int64_t key) const { return cell_hash(static_cast<std::uint64_t>(key)); }
    std::size_t operator()(std::uint64_t key) const { return cell_hash(key); }
    std::size_t operator()(std::uint32_t key) const { return id_hash(key); }
};

}  // namespace dv::world
