#pragma once
// Golden images for rendering tests: an RGBA8 picture compared with a PNG file kept beside the
// tests. With DV_UPDATE_GOLDENS=1 in the environment the file is written instead (and the test
// passes), which is how a golden is made or renewed after a change a person has looked at.
#include "testkit/texture_files.hpp"

#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dv::testkit {

struct GoldenOutcome {
    bool ok = false;
    std::string detail;  // why not, for the test's message
};

inline std::vector<std::uint8_t> decode_png_rgba8(const std::vector<std::uint8_t>& file, std::uint32_t& w,
                                                  std::uint32_t& h) {
    std::vector<std::uint8_t> out;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_ihdr ihdr{};
    std::size_t size = 0;
    if (!file.empty() && spng_set_png_buffer(ctx, file.data(), file.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        out.resize(size);
        if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, 0) != 0) out.clear();
        w = ihdr.width;
        h = ihdr.height;
    }
    spng_ctx_free(ctx);
    return out;
}

// `tolerance` is the largest difference allowed in any channel of any pixel (0: exact).
inline GoldenOutcome match_golden(const std::string& path, std::uint32_t w, std::uint32_t h,
                                  const std::vector<std::uint8_t>& rgba, int tolerance = 0) {
    const char* update = std::getenv("DV_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
        const auto png = encode_png(w, h, 6, 8, rgba);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                    static_cast<std::streamsize>(png.size()));
        return {true, "written"};
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint32_t gw = 0, gh = 0;
    const auto want = decode_png_rgba8(file, gw, gh);
    if (want.empty()) return {false, path + ": no readable PNG"};
    if (gw != w || gh != h || want.size() != rgba.size())
        return {false, path + ": size " + std::to_string(gw) + "x" + std::to_string(gh) + ", picture " +
                           std::to_string(w) + "x" + std::to_string(h)};
    std::size_t differing = 0;
    int worst = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const int d = std::abs(int(want[i]) - int(rgba[i]));
        if (d > tolerance) {
            if (differing++ == 0) first = i;
        }
        worst = std::max(worst, d);
    }
    if (differing == 0) return {true, {}};
    // The picture goes to the temporary folder, for a person to compare.
    const std::string got =
        (std::filesystem::temp_directory_path() / std::filesystem::path(path).filename()).string() + ".got.png";
    const auto png = encode_png(w, h, 6, 8, rgba);
    std::ofstream(got, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                               static_cast<std::streamsize>(png.size()));
    return {false, path + ": " + std::to_string(differing) + " channels differ (largest difference " +
                       std::to_string(worst) + ", first at pixel " + std::to_string(first / 4 % w) + "," +
                       std::to_string(first / 4 / w) + "); picture written to " + got};
}

}  // namespace dv::testkit
