#include "dv-data/dvb_streams.hpp"

#include "dv-core/num.hpp"

#include <cmath>
#include <cstring>

namespace dv::data {

namespace {

AssetError dvb_error(const char* text) { return AssetError::format(text); }

template <class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void store(std::uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

AssetResult<DvbArrayBytes> projected_uv(std::span<const std::uint8_t> stored, const DvbStreamShape& s,
                                        const DvbQuantization& q, const DvbEarlierArrays& earlier) {
    if (!q.source || *q.source >= earlier.count) return asset_fail(dvb_error("dvb: missing UV source"));
    const DvbArrayView source = earlier.get(*q.source);
    if (source.elem != ElemType::F32) return asset_fail(dvb_error("dvb: invalid UV source"));
    if (s.elem != ElemType::F32 || s.components != 2 || s.stored_elem != ElemType::F32 || s.stored_components != 2 ||
        source.bytes.size() / 4 != 3 * s.items || source.bytes.size() % 4 != 0)
        return asset_fail(dvb_error("dvb: invalid projected UV stream"));
    const std::size_t pairs = std::min<std::size_t>(stored.size() / 8, s.items);
    DvbArrayBytes out{ElemType::F32, std::vector<std::uint8_t>(pairs * 8)};
    for (std::size_t k = 0; k < pairs; ++k) {
        float u = load<float>(stored.data() + 8 * k);
        float v = load<float>(stored.data() + 8 * k + 4);
        if (std::isnan(u)) u = load<float>(source.bytes.data() + 12 * k);
        if (std::isnan(v)) v = load<float>(source.bytes.data() + 12 * k + 8);
        store(out.bytes.data() + 8 * k, u);
        store(out.bytes.data() + 8 * k + 4, v);
    }
    return out;
}

std::int16_t oct_component(double v) {
    return saturating_cast<std::int16_t>(std::round(v));
}

AssetResult<DvbArrayBytes> oct_normals(std::span<const std::uint8_t> stored, const DvbStreamShape& s) {
    if (s.elem != ElemType::I16 || s.components != 3 || s.stored_elem != ElemType::I16 || s.stored_components != 2)
        return asset_fail(dvb_error("dvb: invalid oct stream"));
    const std::size_t items = stored.size() / 4;
    DvbArrayBytes out{ElemType::I16, std::vector<std::uint8_t>(items * 6)};
    for (std::size_t i = 0; i < items; ++i) {
        const std::uint8_t* p = stored.data() + 4 * i;
        std::int16_t n[3] = {0, 0, 0};
        if (load<std::uint32_t>(p) != 0x80008000u) {
            double x = load<std::int16_t>(p) / 32767.0;
            double y = load<std::int16_t>(p + 2) / 32767.0;
            const double t = 1.0 - std::abs(x) - std::abs(y);
            const double m = std::max(-t, 0.0);
            x = x < 0 ? x + m : x - m;
            y = y < 0 ? y + m : y - m;
            const double k = 32767.0 / std::sqrt(x * x + y * y + t * t);
            n[0] = oct_component(x * k);
            n[1] = oct_component(y * k);
            n[2] = oct_component(t * k);
        }
        std::memcpy(out.bytes.data() + 6 * i, n, 6);
    }
    return out;
}

AssetResult<DvbArrayBytes> affine(std::span<const std::uint8_t> stored, const DvbStreamShape& s) {
    if (s.elem != ElemType::F32 || s.components != 16 || s.stored_elem != ElemType::F32 || s.stored_components != 12)
        return asset_fail(dvb_error("dvb: invalid affine stream"));
    const std::size_t items = stored.size() / 48;
    DvbArrayBytes out{ElemType::F32, std::vector<std::uint8_t>(items * 64)};
    constexpr float one = 1.0f;
    for (std::size_t i = 0; i < items; ++i) {
        const std::uint8_t* src = stored.data() + 48 * i;
        std::uint8_t* dst = out.bytes.data() + 64 * i;
        for (int col = 0; col < 4; ++col) std::memcpy(dst + 16 * col, src + 12 * col, 12);
        std::memcpy(dst + 60, &one, 4);  // rows 3 of columns 0..2 stay 0
    }
    return out;
}

AssetResult<DvbArrayBytes> colours(std::span<const std::uint8_t> stored, const DvbStreamShape& s) {
    if (s.elem != ElemType::F32 || s.stored_elem != ElemType::U8 || s.stored_components != s.components)
        return asset_fail(dvb_error("dvb: invalid color stream"));
    DvbArrayBytes out{ElemType::F32, std::vector<std::uint8_t>(stored.size() * 4)};
    for (std::size_t i = 0; i < stored.size(); ++i) store(out.bytes.data() + 4 * i, float(stored[i]) / 255.0f);
    return out;
}

AssetResult<DvbArrayBytes> unorm16(std::span<const std::uint8_t> stored, const DvbStreamShape& s,
                                   const DvbQuantization& q, bool delta) {
    const std::uint32_t sc = s.stored_components;
    bool ok = (s.elem == ElemType::F32 || s.elem == ElemType::I32) && s.stored_elem == ElemType::U16 && sc == s.components &&
              q.min.size() == sc && q.scale.size() == sc;
    for (std::size_t j = 0; ok && j < sc; ++j)
        ok = std::isfinite(q.min[j]) && std::isfinite(q.scale[j]) && q.scale[j] >= 0.0;
    if (!ok) return asset_fail(dvb_error("dvb: invalid quantized stream"));

    const std::size_t items = stored.size() / (2 * std::size_t(sc));
    DvbArrayBytes out{s.elem, std::vector<std::uint8_t>(items * sc * 4)};
    std::vector<std::uint16_t> previous(sc, 0);
    const std::uint8_t* src = stored.data();
    std::uint8_t* dst = out.bytes.data();
    for (std::size_t i = 0; i < items; ++i)
        for (std::uint32_t j = 0; j < sc; ++j, src += 2, dst += 4) {
            std::uint16_t u = load<std::uint16_t>(src);
            if (delta) {
                u = std::uint16_t(u + previous[j]);
                previous[j] = u;
            }
            const double v = double(u) * q.scale[j] + q.min[j];
            if (s.elem == ElemType::F32)
                store(dst, float(v));
            else
                store(dst, saturating_cast<std::int32_t>(std::round(v)));
        }
    return out;
}

}  // namespace

AssetResult<DvbArrayBytes> decode_dvb_vertex_streams(std::span<const std::uint8_t> stored, const DvbStreamShape& shape,
                                                     const DvbQuantization& q, const DvbEarlierArrays& earlier) {
    if (q.kind == "xz") return projected_uv(stored, shape, q, earlier);
    if (q.kind == "oct16") return oct_normals(stored, shape);
    if (q.kind == "affine") return affine(stored, shape);
    if (q.kind == "color8") return colours(stored, shape);
    if (q.kind == "unorm16") return unorm16(stored, shape, q, false);
    if (q.kind == "delta16") return unorm16(stored, shape, q, true);
    return asset_fail(dvb_error("dvb: unknown quantization"));
}

}  // namespace dv::data
