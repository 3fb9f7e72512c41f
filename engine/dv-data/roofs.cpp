#include "dv-data/roofs.hpp"

#include "dv-data/gz.hpp"
#include "dv-data/le_bytes.hpp"

#include <string>
#include <string_view>

namespace dv::data {

namespace {
constexpr const char* kTruncated = "dv-roof: truncated";
std::uint8_t pattern_of(std::uint8_t v) { return v >= 1 && v <= 10 ? v : 0; }
}  // namespace

Result<RoofPack> read_roof_pack(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return fail(inflated.error().display());
    const auto b = inflated->bytes();
    if (b.size() <= 5) return fail(kTruncated);
    if (std::string_view(reinterpret_cast<const char*>(b.data()), 6) != "DVROOF") return fail("dv-roof: bad magic");
    if (b.size() == 6) return fail(kTruncated);
    if (b[6] > 1) return fail("dv-roof: version " + std::to_string(b[6]) + " is newer than 1");
    if (b.size() < 28) return fail(kTruncated);
    RoofPack pack;
    pack.default_colour = {b[8], b[9], b[10]};
    const double ox = static_cast<std::int32_t>(le32(b.data() + 12));
    const double oz = static_cast<std::int32_t>(le32(b.data() + 16));
    const std::uint64_t n = le32(b.data() + 20);
    const std::uint64_t m = le32(b.data() + 24);
    if (n > kRoofMaxRecords || b.size() < 28 + 9 * n + 3 * m) return fail(kTruncated);
    const std::uint8_t* p = b.data() + 28;
    const std::uint8_t* flat_colours = p + 9 * n;
    std::uint64_t j = 0;
    pack.roofs.resize(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        RoofSpot& r = pack.roofs[i];
        r.x = le16(p + 2 * i) * 0.1 + ox;
        r.z = le16(p + 2 * n + 2 * i) * 0.1 + oz;
        const std::uint8_t flat = p[8 * n + i];
        if (flat != 0) {
            if (j == m) return fail("dv-roof: flat colours short");
            r.flat = RoofFlat{pattern_of(flat), {flat_colours[3 * j], flat_colours[3 * j + 1], flat_colours[3 * j + 2]}};
            ++j;
        }
        r.pattern = pattern_of(p[4 * n + i]);
        r.colour = {p[5 * n + 3 * i], p[5 * n + 3 * i + 1], p[5 * n + 3 * i + 2]};
    }
    return pack;
}

}  // namespace dv::data
