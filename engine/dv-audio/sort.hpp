#pragma once
// A stable sort by way of std::sort with the original position as the tie-break (libstdc++'s
// std::stable_sort draws on a deprecated temporary-buffer API that clang warns about).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace dv::audio {

// A key that orders floats by IEEE total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
inline std::int32_t total_key(float f) {
    const auto i = std::bit_cast<std::int32_t>(f);
    return i < 0 ? i ^ 0x7fffffff : i;
}

template <class T, class Less>
void stable_sort_by(std::vector<T>& v, Less less) {
    std::vector<std::size_t> order(v.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (less(v[a], v[b])) return true;
        if (less(v[b], v[a])) return false;
        return a < b;
    });
    std::vector<T> sorted;
    sorted.reserve(v.size());
    for (std::size_t i : order) sorted.push_back(std::move(v[i]));
    v = std::move(sorted);
}

}  // namespace dv::audio
