// Content pack work whose cost the content chooses: a crop field's work mask (scanline fill
// against the even-odd point test per cell it replaced) and an overlay index of many overlays
// (load, then enter its tiles into a logic tile index).
#include "dv-data/crops.hpp"
#include "dv-data/overlay_index.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using Rings = std::vector<std::vector<std::pair<float, float>>>;

// A star of `tips` tips over a square of `side` cells.
Rings star(float side, int tips) {
    std::vector<std::pair<float, float>> ring;
    const float c = side / 2.0f;
    for (int i = 0; i < 2 * tips; ++i) {
        const double a = std::numbers::pi * i / tips;
        const double r = i % 2 ? c / 3.0 : c;
        ring.emplace_back(static_cast<float>(c + r * std::cos(a)), static_cast<float>(c + r * std::sin(a)));
    }
    return {ring};
}

// The fill it replaced: the even-odd test over every edge for every cell of the box.
std::uint64_t point_test_fill(const Rings& rings, std::int64_t w, std::int64_t h) {
    std::uint64_t set = 0;
    for (std::int64_t row = 0; row < h; ++row) {
        const float z = static_cast<float>(row) + 0.5f;
        for (std::int64_t col = 0; col < w; ++col) {
            const float x = static_cast<float>(col) + 0.5f;
            bool inside = false;
            for (const auto& ring : rings)
                for (std::size_t j = 0; j < ring.size(); ++j) {
                    const auto [xj, zj] = ring[j];
                    const auto [xp, zp] = ring[j == 0 ? ring.size() - 1 : j - 1];
                    if ((z < zj) != (z < zp) && x < (z - zj) * (xp - xj) / (zp - zj) + xj) inside = !inside;
                }
            set += inside;
        }
    }
    return set;
}

void BM_CropMaskScanline(benchmark::State& state) {
    const auto side = static_cast<float>(state.range(0));
    const Rings rings = star(side, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto m = dv::data::CropMask::build(rings, std::nullopt, 1, 0, 0, 1);
        benchmark::DoNotOptimize(m.cells.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

void BM_CropMaskPointTest(benchmark::State& state) {
    const Rings rings = star(static_cast<float>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(point_test_fill(rings, state.range(0), state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

BENCHMARK(BM_CropMaskScanline)->Args({512, 500})->Args({2048, 2000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CropMaskPointTest)->Args({512, 500})->Unit(benchmark::kMillisecond);

std::string palette_name(std::size_t i) {
    std::string s = "o-";
    for (char c : std::to_string(i)) s += static_cast<char>('a' + (c - '0'));
    return s;
}

// One overlay, one tile and one render chunk per palette, each palette its own.
std::vector<std::uint8_t> overlay_doc(std::size_t count) {
    std::string doc = R"({"base":"staging/world-a","overlays":[)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) doc += ',';
        doc += R"({"id":"x","palette":")" + palette_name(i) + R"(","poly":[[[0,0],[1,0],[1,1]]]})";
    }
    doc += R"(],"render":{"palette":"staging/world-a/palette.dvb.gz","chunks":[)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) doc += ',';
        doc += R"({"key":"1_)" + std::to_string(i) + R"(","palette":")" + palette_name(count - 1 - i) + R"("})";
    }
    doc += R"(]},"tiles":[)";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) doc += ',';
        doc += R"([")" + std::to_string(i) + R"(_0",")" + palette_name(i) + R"(",)" + std::to_string(i) + "]";
    }
    doc += "]}";
    return {doc.begin(), doc.end()};
}

void BM_OverlayLoadAndRegister(benchmark::State& state) {
    const auto bytes = overlay_doc(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto index = dv::data::load_overlay_index(bytes);
        dv::data::LogicTileIndex tiles;
        std::vector<std::string> packs;
        benchmark::DoNotOptimize(dv::data::register_overlay_tiles(*index, tiles, packs));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_OverlayLoadAndRegister)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
