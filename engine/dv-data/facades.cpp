#include "dv-data/facades.hpp"

#include "dv-data/gz.hpp"
#include "dv-data/le_bytes.hpp"

#include <string>

namespace dv::data {

namespace {
constexpr const char* kTruncated = "dv-facade: truncated";
}  // namespace

Result<std::uint32_t> facade_pack_truncated(std::span<const std::uint8_t> b, std::size_t& at) {
    if (at > b.size() || b.size() - at < 4) return fail(kTruncated);
    const std::uint32_t v = std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
                            std::uint32_t{b[at + 3]} << 24;
    at += 4;
    return v;
}

Result<std::vector<FacadeRecord>> read_facade_pack(std::span<const std::uint8_t> bytes) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return fail(inflated.error().display());
    const auto b = inflated->bytes();
    if (b.size() <= 5) return fail(kTruncated);
    if (std::string_view(reinterpret_cast<const char*>(b.data()), 6) != "DVFACD") return fail("dv-facade: bad magic");
    if (b.size() == 6) return fail(kTruncated);
    if (b[6] > 1) return fail("dv-facade: version " + std::to_string(b[6]) + " is newer than 1");
    if (b.size() == 7) return fail(kTruncated);
    std::size_t at = 8;
    auto ox = facade_pack_truncated(b, at);
    if (!ox) return fail(ox.error());
    auto oz = facade_pack_truncated(b, at);
    if (!oz) return fail(oz.error());
    auto n = facade_pack_truncated(b, at);
    if (!n) return fail(n.error());
    const std::size_t count = *n;
    if (count > kFacadeMaxRecords || b.size() - 20 < 9 * count) return fail(kTruncated);
    const double x0 = static_cast<double>(static_cast<std::int32_t>(*ox));
    const double z0 = static_cast<double>(static_cast<std::int32_t>(*oz));
    const std::uint8_t* c = b.data() + 20;
    std::vector<FacadeRecord> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        FacadeRecord& r = out[i];
        r.x = x0 + 0.1 * le16(c + 2 * i);
        r.z = z0 + 0.1 * le16(c + 2 * count + 2 * i);
        const std::uint8_t kind = c[4 * count + i];
        r.kind = kind >= 1 && kind <= 8 ? kind : 0;
        r.r = c[5 * count + 3 * i];
        r.g = c[5 * count + 3 * i + 1];
        r.b = c[5 * count + 3 * i + 2];
        r.tag = c[8 * count + i];
    }
    return out;
}

}  // namespace dv::data
