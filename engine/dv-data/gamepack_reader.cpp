#include "dv-data/gamepack_reader.hpp"

#include "dv-data/typed_json.hpp"

#include <cstring>

namespace dv::data {

namespace {

AssetError truncated() { return AssetError::format("game pack: truncated"); }

template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// How many continuation bytes follow a lead byte, and the range of the first of them (the later
// ones are always 80..BF); 0 continuation bytes for a byte that cannot start a sequence.
struct Lead {
    int continuation;
    std::uint8_t lo, hi;
};
Lead lead_of(std::uint8_t b) {
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
    if (b == 0xE0) return {2, 0xA0, 0xBF};
    if (b == 0xED) return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
    if (b == 0xF0) return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
    if (b == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            out.push_back(char(b));
            ++i;
            continue;
        }
        const Lead lead = lead_of(b);
        std::size_t good = 1;  // bytes of the sequence found valid so far
        bool complete = lead.continuation > 0;
        for (int k = 1; complete && k <= lead.continuation; ++k) {
            const std::uint8_t lo = k == 1 ? lead.lo : 0x80, hi = k == 1 ? lead.hi : 0xBF;
            if (i + k >= bytes.size() || bytes[i + k] < lo || bytes[i + k] > hi)
                complete = false;
            else
                ++good;
        }
        if (complete)
            out.append(reinterpret_cast<const char*>(bytes.data() + i), good);
        else
            out.append(kReplacement);
        i += good;
    }
    return out;
}

AssetResult<const std::uint8_t*> GamePackReader::take(std::size_t n) {
    if (remaining() < n) return asset_fail(truncated());
    const std::uint8_t* p = file_.data() + pos_;
    pos_ += n;
    return p;
}

AssetResult<std::uint32_t> GamePackReader::read_header() {
    if (file_.size() < 4) return asset_fail(truncated());
    if (std::memcmp(file_.data(), "DVGP", 4) != 0) return asset_fail(AssetError::format("game pack: bad magic"));
    if (file_.size() < 8) return asset_fail(truncated());
    pos_ = 4;
    const std::uint32_t version = *u32();
    if (version < kGamePackMinVersion || version > kGamePackMaxVersion)
        return asset_fail(AssetError::format("game pack: unsupported version"));
    return version;
}

AssetResult<std::uint8_t> GamePackReader::u8() {
    auto p = take(1);
    if (!p) return std::unexpected(p.error());
    return **p;
}

AssetResult<std::uint32_t> GamePackReader::u32() {
    auto p = take(4);
    if (!p) return std::unexpected(p.error());
    return load<std::uint32_t>(*p);
}

AssetResult<std::int32_t> GamePackReader::i32() {
    auto p = take(4);
    if (!p) return std::unexpected(p.error());
    return load<std::int32_t>(*p);
}

AssetResult<float> GamePackReader::f32() {
    auto p = take(4);
    if (!p) return std::unexpected(p.error());
    return load<float>(*p);
}

AssetResult<double> GamePackReader::f64() {
    auto p = take(8);
    if (!p) return std::unexpected(p.error());
    return load<double>(*p);
}

AssetResult<std::uint32_t> GamePackReader::count(std::uint64_t min_element_bytes) {
    auto n = u32();
    if (!n) return n;
    if (std::uint64_t(*n) * min_element_bytes > remaining())
        return asset_fail(AssetError::format("game pack: count beyond the end"));
    return *n;
}

AssetResult<std::string> GamePackReader::text() {
    auto n = count(1);
    if (!n) return std::unexpected(n.error());
    const std::uint8_t* p = file_.data() + pos_;
    pos_ += *n;
    return utf8_lossy({p, *n});
}

AssetResult<std::optional<std::string>> GamePackReader::optional_text() {
    auto flag = u8();
    if (!flag) return std::unexpected(flag.error());
    if (*flag != 1) return std::optional<std::string>();
    auto t = text();
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>(std::move(*t));
}

AssetResult<std::optional<std::uint32_t>> GamePackReader::optional_u32() {
    auto flag = u8();
    if (!flag) return std::unexpected(flag.error());
    if (*flag != 1) return std::optional<std::uint32_t>();
    auto v = u32();
    if (!v) return std::unexpected(v.error());
    return std::optional<std::uint32_t>(*v);
}

AssetResult<core::Json> GamePackReader::json_text() {
    auto t = text();
    if (!t) return std::unexpected(t.error());
    // The typed reader's parser, so that its nesting limit holds here too.
    auto v = parse_json_value(*t);
    if (!v) return asset_fail(AssetError::json(std::move(v.error())));
    return std::move(*v);
}

AssetResult<std::optional<core::Json>> GamePackReader::optional_json() {
    auto flag = u8();
    if (!flag) return std::unexpected(flag.error());
    if (*flag != 1) return std::optional<core::Json>();
    auto v = json_text();
    if (!v) return std::unexpected(v.error());
    return std::optional<core::Json>(std::move(*v));
}

AssetResult<std::vector<float>> GamePackReader::f32_list() {
    auto n = count(4);
    if (!n) return std::unexpected(n.error());
    std::vector<float> out(*n);
    if (*n) std::memcpy(out.data(), file_.data() + pos_, std::size_t(*n) * 4);
    pos_ += std::size_t(*n) * 4;
    return out;
}

AssetResult<std::vector<std::uint32_t>> GamePackReader::u32_list() {
    auto n = count(4);
    if (!n) return std::unexpected(n.error());
    std::vector<std::uint32_t> out(*n);
    if (*n) std::memcpy(out.data(), file_.data() + pos_, std::size_t(*n) * 4);
    pos_ += std::size_t(*n) * 4;
    return out;
}

}  // namespace dv::data
