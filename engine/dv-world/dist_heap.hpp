#pragma once
// The min-heap behind every shortest-path search. Its tie rules are part of its contract: an equal
// key pushed later stays below an earlier one, on pops the parent stays on ties and the left child
// wins between equal children. The searches' tie-breaks depend on exactly this order.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace dv::world {

template <class Item>
class BasicDistHeap {
public:
    void push(Item item, double key) {
        items_.push_back(item);
        keys_.push_back(key);
        std::size_t i = items_.size() - 1;
        while (i != 0) {
            const std::size_t p = (i - 1) / 2;
            if (keys_[i] >= keys_[p]) break;
            std::swap(items_[i], items_[p]);
            std::swap(keys_[i], keys_[p]);
            i = p;
        }
    }

    std::optional<Item> pop() {
        auto got = pop_with_key();
        if (!got) return std::nullopt;
        return got->first;
    }

    std::optional<std::pair<Item, double>> pop_with_key() {
        if (items_.empty()) return std::nullopt;
        const Item last_item = items_.back();
        const double last_key = keys_.back();
        items_.pop_back();
        keys_.pop_back();
        if (items_.empty()) return std::pair{last_item, last_key};
        std::pair<Item, double> top{items_[0], keys_[0]};
        items_[0] = last_item;
        keys_[0] = last_key;
        const std::size_t n = items_.size();
        std::size_t i = 0;
        for (;;) {
            const std::size_t c1 = 2 * i + 1;
            const std::size_t c2 = 2 * i + 2;
            std::size_t cand = i;
            if (c1 < n && keys_[i] > keys_[c1]) cand = c1;
            if (c2 < n && keys_[cand] > keys_[c2]) cand = c2;
            if (cand == i) break;
            std::swap(items_[i], items_[cand]);
            std::swap(keys_[i], keys_[cand]);
            i = cand;
        }
        return top;
    }

    // Keeps the capacity, so a heap reused across searches stops allocating.
    void clear() {
        items_.clear();
        keys_.clear();
    }
    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }

private:
    std::vector<Item> items_;
    std::vector<double> keys_;
};

using DistHeap = BasicDistHeap<std::uint64_t>;
using DistHeap32 = BasicDistHeap<std::uint32_t>;

}  // namespace dv::world
