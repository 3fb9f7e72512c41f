#pragma once
// Records addressed by stable 32-bit handles in pages of blocks that exist only while they hold
// something: sparse handles cost little and streamed-out records give their memory back.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace dv::world {

template <class R>
class SlotStore {
public:
    static constexpr std::uint32_t kBlocksPerPage = 1024;
    static constexpr std::uint32_t kSlotsPerBlock = 256;

    const R* get(std::uint32_t h) const {
        const Block* b = block_of(h);
        if (!b) return nullptr;
        const auto& s = b->slots[h & 255u];
        return s ? &*s : nullptr;
    }
    R* get_mut(std::uint32_t h) { return const_cast<R*>(std::as_const(*this).get(h)); }

    void put(std::uint32_t h, R record) {
        const std::size_t page = h >> 18;
        const std::size_t block = (h >> 8) & 1023u;
        if (pages_.size() < page + 1) pages_.resize(page + 1);
        auto& p = pages_[page];
        if (!p) p = std::make_unique<Page>();
        auto& b = p->blocks[block];
        if (!b) {
            b = std::make_unique<Block>();
            ++p->live;
        }
        auto& slot = b->slots[h & 255u];
        if (!slot) ++b->live;
        slot = std::move(record);
        next_ = std::max<std::uint64_t>(next_, std::uint64_t{h} + 1);
    }

    std::optional<R> take(std::uint32_t h) {
        const std::size_t page = h >> 18;
        const std::size_t block = (h >> 8) & 1023u;
        if (page >= pages_.size() || !pages_[page]) return std::nullopt;
        auto& p = pages_[page];
        auto& b = p->blocks[block];
        if (!b) return std::nullopt;
        auto& slot = b->slots[h & 255u];
        if (!slot) return std::nullopt;
        std::optional<R> out = std::move(slot);
        slot.reset();
        if (--b->live == 0) {
            b.reset();
            if (--p->live == 0) {
                p.reset();
                while (!pages_.empty() && !pages_.back()) pages_.pop_back();
            }
        }
        if (std::uint64_t{h} + 1 == next_) next_ = recompute_next();
        return out;
    }

    std::uint64_t recompute_next() const {
        for (std::size_t pi = pages_.size(); pi-- > 0;) {
            const auto& p = pages_[pi];
            if (!p) continue;
            for (std::size_t bi = kBlocksPerPage; bi-- > 0;) {
                const auto& b = p->blocks[bi];
                if (!b) continue;
                for (std::size_t si = kSlotsPerBlock; si-- > 0;)
                    if (b->slots[si]) return pi * 262144u + bi * 256u + si + 1;
            }
        }
        return 0;
    }

    std::uint64_t next() const { return next_; }
    std::size_t page_count() const { return pages_.size(); }
    bool page_present(std::size_t page) const { return page < pages_.size() && pages_[page] != nullptr; }

private:
    struct Block {
        std::array<std::optional<R>, kSlotsPerBlock> slots;
        std::uint32_t live = 0;
    };
    struct Page {
        std::array<std::unique_ptr<Block>, kBlocksPerPage> blocks;
        std::uint32_t live = 0;
    };

    const Block* block_of(std::uint32_t h) const {
        const std::size_t page = h >> 18;
        if (page >= pages_.size() || !pages_[page]) return nullptr;
        return pages_[page]->blocks[(h >> 8) & 1023u].get();
    }

    std::vector<std::unique_ptr<Page>> pages_;
    std::uint64_t next_ = 0;
};

}  // namespace dv::world
