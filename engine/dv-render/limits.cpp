#include "dv-render/limits.hpp"

#include <algorithm>
#include <numeric>

namespace dv::render {

namespace {

constexpr std::uint64_t k128MiB = 134217728;
constexpr std::uint64_t kUnits[4] = {24, 44, 4, 4};

std::uint64_t round_up4(std::uint64_t v) { return v > UINT64_MAX - 3 ? UINT64_MAX & ~3ull : (v + 3) & ~3ull; }

// Small lists by insertion sort, longer ones by a stable sort: both keep equal keys in order.
template <class T, class Less>
void stable_small_sort(std::vector<T>& v, Less less) {
    if (v.size() <= 20) {
        for (std::size_t i = 1; i < v.size(); ++i)
            for (std::size_t j = i; j > 0 && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
    } else {
        std::stable_sort(v.begin(), v.end(), less);
    }
}

}  // namespace

PackedRanges pack_ranges(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges, std::uint64_t stream_size,
                         std::uint64_t limit, std::uint64_t unit) {
    PackedRanges out;
    out.assignment.assign(ranges.size(), std::nullopt);
    std::vector<std::size_t> order(ranges.size());
    std::iota(order.begin(), order.end(), 0);
    stable_small_sort(order, [&](std::size_t a, std::size_t b) { return ranges[a] < ranges[b]; });
    const std::uint64_t s = round_up4(stream_size);
    for (std::size_t k : order) {
        auto [a, b] = ranges[k];
        if (b < a || b > s) continue;
        a = a / 4 * 4;
        a = a / unit * unit;
        b = round_up4(b);
        if (b - a > limit) continue;
        if (!out.windows.empty()) {
            auto& last = out.windows.back();
            const std::uint64_t end = std::max(last.second, b);
            if (a >= last.first && end - last.first <= limit) {
                last.second = end;
                out.assignment[k] = static_cast<std::uint32_t>(out.windows.size() - 1);
                continue;
            }
        }
        out.windows.emplace_back(a, b);
        out.assignment[k] = static_cast<std::uint32_t>(out.windows.size() - 1);
    }
    return out;
}

GeometryPlan split_upload_pieces(std::vector<WindowedDraw>& items, const std::array<std::uint64_t, 4>& sizes,
                                 std::uint64_t limit) {
    // 1. Vertex starts per vertex class.
    std::array<std::vector<std::uint64_t>, 2> starts;
    for (const WindowedDraw& it : items) {
        if (it.instanced != 0) continue;
        auto& list = starts[it.vertex_layout == 0 ? 0 : 1];
        list.push_back(static_cast<std::uint64_t>(std::max(it.base_vertex, 0)));
        if (it.index_format == 2) list.push_back(it.first);
    }
    for (auto& list : starts) {
        stable_small_sort(list, std::less<>());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    // 2. Byte ranges per class, remembered per item.
    std::array<std::vector<std::pair<std::uint64_t, std::uint64_t>>, 4> ranges;
    std::vector<std::size_t> vpos(items.size(), SIZE_MAX), ipos(items.size(), SIZE_MAX);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const WindowedDraw& it = items[i];
        if (it.instanced != 0) continue;
        const int vc = it.vertex_layout == 0 ? 0 : 1;
        const std::uint64_t stride = kUnits[vc];
        std::uint64_t s = 0;
        std::uint64_t e = 0;
        if (it.index_format == 2) {
            s = it.first;
            e = std::uint64_t{it.first} + it.count;
        } else {
            s = static_cast<std::uint64_t>(std::max(it.base_vertex, 0));
            auto next = std::upper_bound(starts[vc].begin(), starts[vc].end(), s);
            e = next != starts[vc].end() ? *next : sizes[vc] / stride;
            e = std::max(e, s);
        }
        vpos[i] = ranges[vc].size();
        ranges[vc].emplace_back(s * stride, e * stride);
        if (it.index_format != 2) {
            const int ic = it.index_format == 0 ? 2 : 3;
            const std::uint64_t w = it.index_format == 0 ? 2 : 4;
            ipos[i] = ranges[ic].size();
            ranges[ic].emplace_back(std::uint64_t{it.first} * w, (std::uint64_t{it.first} + it.count) * w);
        }
    }
    // 3. Windows class by class.
    GeometryPlan plan;
    std::array<std::vector<std::optional<std::uint32_t>>, 4> assigned;
    for (int c = 0; c < 4; ++c) {
        PackedRanges p = pack_ranges(ranges[c], sizes[c], limit, kUnits[c]);
        const auto base = static_cast<std::uint32_t>(plan.windows.size());
        for (const auto& [a, b] : p.windows) plan.windows.push_back({a, b, static_cast<std::uint8_t>(c)});
        for (auto& x : p.assignment)
            if (x) *x += base;
        assigned[c] = std::move(p.assignment);
    }
    // 4. Placements.
    for (std::size_t i = 0; i < items.size(); ++i) {
        WindowedDraw& it = items[i];
        DrawPlacement pl;
        if (it.instanced != 0) {
            pl.placed = 1;
            plan.placements.push_back(pl);
            continue;
        }
        const int vc = it.vertex_layout == 0 ? 0 : 1;
        const auto vw = assigned[vc][vpos[i]];
        if (it.index_format == 2) {
            if (vw) {
                const auto l = static_cast<std::int64_t>(plan.windows[*vw].start / kUnits[vc]);
                it.first = static_cast<std::uint32_t>(static_cast<std::int64_t>(it.first) - l);
                it.base_vertex = static_cast<std::int32_t>(it.base_vertex - l);
                pl = {1, *vw, kNoWindow};
            }
        } else {
            const int ic = it.index_format == 0 ? 2 : 3;
            const auto iw = assigned[ic][ipos[i]];
            if (vw && iw) {
                const std::uint64_t w = it.index_format == 0 ? 2 : 4;
                it.base_vertex = static_cast<std::int32_t>(it.base_vertex -
                                                           static_cast<std::int64_t>(plan.windows[*vw].start / kUnits[vc]));
                it.first = static_cast<std::uint32_t>(it.first - plan.windows[*iw].start / w);
                pl = {1, *vw, *iw};
            }
        }
        if (!pl.placed) ++plan.dropped;
        plan.placements.push_back(pl);
    }
    return plan;
}

std::uint64_t geometry_window_limit(const gpu::Limits& limits) {
    return std::min(limits.max_buffer_size / 2, k128MiB) / 4 * 4;
}

std::uint64_t max_chunk_instances(const gpu::Limits& limits) {
    return std::min({limits.max_storage_buffer_binding_size, limits.max_buffer_size, k128MiB}) / 80;
}

}  // namespace dv::render
