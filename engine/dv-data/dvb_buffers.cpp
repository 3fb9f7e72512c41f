#include "dv-data/dvb_buffers.hpp"

#include "dv-data/dvb_container.hpp"
#include "dv-data/meshopt.hpp"

#include <cstring>
#include <string>

namespace dv::data {

namespace {

AssetError dvb_error(const char* text) { return AssetError::format(text); }

// The stored data of a buffer: a view of the input or of a buffer the codec filled.
struct Stored {
    std::span<const std::uint8_t> bytes;
    std::vector<std::uint8_t> owned;
};

bool valid_record_stride(std::uint64_t stride, std::uint64_t item_bytes) {
    return stride >= item_bytes && stride <= 256 && stride % 4 == 0;
}

// The first `keep` bytes of each `stride`-byte record.
std::vector<std::uint8_t> cut_records(std::vector<std::uint8_t> records, std::size_t stride, std::size_t keep) {
    if (keep == stride) return records;
    const std::size_t count = records.size() / stride;
    for (std::size_t i = 0; i < count; ++i) std::memmove(records.data() + i * keep, records.data() + i * stride, keep);
    records.resize(count * keep);
    return records;
}

// Turns the stored bytes into the decoded array without a quantization: the bytes read as T.
AssetResult<DvbArrayBytes> plain_array(ElemType elem, Stored stored) {
    if (auto ok = check_typed_bytes(elem, stored.bytes.size()); !ok) return asset_fail(AssetError::format(ok.error()));
    if (stored.owned.empty() || stored.bytes.data() != stored.owned.data())
        stored.owned.assign(stored.bytes.begin(), stored.bytes.end());
    return DvbArrayBytes{elem, std::move(stored.owned)};
}

AssetResult<DvbArrayBytes> finish(Stored stored, const DvbStreamShape& shape, const DvbQuantization* q,
                                  const DvbEarlierArrays& earlier) {
    if (q) return decode_dvb_vertex_streams(stored.bytes, shape, *q, earlier);
    return plain_array(shape.elem, std::move(stored));
}

// Index values written as u16 or u32.
AssetResult<std::vector<std::uint8_t>> index_bytes(const std::vector<std::uint32_t>& indices, ElemType elem) {
    if (elem == ElemType::U32) {
        std::vector<std::uint8_t> out(indices.size() * 4);
        if (!out.empty()) std::memcpy(out.data(), indices.data(), out.size());
        return out;
    }
    std::vector<std::uint8_t> out(indices.size() * 2);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (indices[i] > 0xFFFF) return asset_fail(dvb_error("dvb: index exceeds u16"));
        const auto v = std::uint16_t(indices[i]);
        std::memcpy(out.data() + 2 * i, &v, 2);
    }
    return out;
}

AssetResult<DvbArrayBytes> decode_dict(std::span<const std::uint8_t> stored, const DvbBufferCodec& c,
                                       std::uint64_t item_bytes, const DvbEarlierArrays& earlier) {
    const DvbStreamShape& s = c.shape;
    if (!valid_record_stride(c.stride, item_bytes)) return asset_fail(dvb_error("dvb: invalid vertex stride"));
    if (stored.size() < 4 || c.unique < 1 || s.items < c.unique) return asset_fail(dvb_error("dvb: invalid dictionary"));
    std::uint32_t dict_len;
    std::memcpy(&dict_len, stored.data(), 4);
    if (stored.size() - 4 < dict_len) return asset_fail(dvb_error("dvb: dictionary truncated"));
    if (!dvb_buffer_size_check(c.unique, c.stride)) return asset_fail(dvb_error("dvb: buffer size exceeds limit"));

    auto records = decode_vertex_buffer(stored.subspan(4, dict_len), std::size_t(c.unique), std::size_t(c.stride));
    if (!records) return std::unexpected(std::move(records.error()));
    auto indices = decode_index_sequence(stored.subspan(4 + std::size_t(dict_len)), std::size_t(s.items));
    if (!indices) return std::unexpected(std::move(indices.error()));
    for (std::uint32_t index : *indices)
        if (index >= c.unique) return asset_fail(dvb_error("dvb: dictionary index out of range"));

    const std::size_t keep = std::size_t(item_bytes);
    const std::size_t stride = std::size_t(c.stride);
    const DvbQuantization* q = c.quantization;
    if (q && (q->kind == "delta16" || q->kind == "xz")) {
        // Values that depend on their neighbours or position: expand first, then convert.
        Stored expanded;
        expanded.owned.resize(indices->size() * keep);
        for (std::size_t i = 0; i < indices->size(); ++i)
            std::memcpy(expanded.owned.data() + i * keep, records->data() + std::size_t((*indices)[i]) * stride, keep);
        expanded.bytes = expanded.owned;
        return finish(std::move(expanded), s, q, earlier);
    }

    // Convert the dictionary once, then copy whole items by index.
    Stored dict;
    dict.owned = cut_records(std::move(*records), stride, keep);
    dict.bytes = dict.owned;
    DvbStreamShape dict_shape = s;
    dict_shape.items = c.unique;
    auto values = finish(std::move(dict), dict_shape, q, earlier);
    if (!values) return values;
    const std::size_t value_size = elem_size(values->elem);
    const std::size_t elements = values->bytes.size() / value_size;
    if (elements % s.components != 0)
        return asset_fail(dvb_error("dvb: dictionary values do not fill whole items"));
    const std::size_t item_size = value_size * s.components;
    const std::size_t dict_items = elements / s.components;
    DvbArrayBytes out{values->elem, std::vector<std::uint8_t>(indices->size() * item_size)};
    std::uint8_t* dst = out.bytes.data();
    for (std::uint32_t index : *indices) {
        if (index >= dict_items) return asset_fail(dvb_error("dvb: dictionary index out of range"));
        const std::uint8_t* src = values->bytes.data() + std::size_t(index) * item_size;
        switch (item_size) {  // the common item sizes copy without a library call
            case 4: std::memcpy(dst, src, 4); break;
            case 8: std::memcpy(dst, src, 8); break;
            case 12: std::memcpy(dst, src, 12); break;
            case 16: std::memcpy(dst, src, 16); break;
            default: std::memcpy(dst, src, item_size); break;
        }
        dst += item_size;
    }
    return out;
}

}  // namespace

AssetResult<DvbArrayBytes> decode_dvb_buffer(std::span<const std::uint8_t> stored, const DvbBufferCodec& c,
                                             const DvbEarlierArrays& earlier) {
    const DvbStreamShape& s = c.shape;
    if (s.stored_components < 1 || s.stored_components > 256)
        return asset_fail(dvb_error("dvb: invalid storage components"));
    const std::uint64_t item_bytes = std::uint64_t(s.stored_components) * elem_size(s.stored_elem);  // L
    auto stored_total = dvb_buffer_size_check(s.items, item_bytes);
    if (!stored_total) return std::unexpected(std::move(stored_total.error()));

    const DvbQuantization* q = c.quantization;
    const bool known_mode = !c.mode || *c.mode == "tri" || *c.mode == "index" || *c.mode == "vertex" || *c.mode == "dict";
    if (!known_mode || (c.mode && *c.mode == "tri" && q)) return asset_fail(dvb_error("dvb: unknown codec"));

    if (!c.mode) {
        if (stored.size() != *stored_total) return asset_fail(dvb_error("dvb: raw length mismatch"));
        return finish(Stored{stored, {}}, s, q, earlier);
    }
    const std::string_view mode = *c.mode;
    if (mode == "vertex") {
        if (!valid_record_stride(c.stride, item_bytes)) return asset_fail(dvb_error("dvb: invalid vertex stride"));
        if (!dvb_buffer_size_check(s.items, c.stride)) return asset_fail(dvb_error("dvb: buffer size exceeds limit"));
        auto records = decode_vertex_buffer(stored, std::size_t(s.items), std::size_t(c.stride));
        if (!records) return std::unexpected(std::move(records.error()));
        Stored out;
        out.owned = cut_records(std::move(*records), std::size_t(c.stride), std::size_t(item_bytes));
        out.bytes = out.owned;
        return finish(std::move(out), s, q, earlier);
    }
    if (mode == "dict") return decode_dict(stored, c, item_bytes, earlier);

    // "tri", and "index" without a quantization: the indices are the decoded array.
    if (!q) {
        if (s.stored_elem != s.elem || (s.elem != ElemType::U16 && s.elem != ElemType::U32) || s.stored_components != s.components)
            return asset_fail(dvb_error("dvb: invalid index stream"));
        auto count = dvb_buffer_size_check(s.items, s.components);
        if (!count) return std::unexpected(std::move(count.error()));
        auto indices = mode == "tri" ? decode_index_buffer(stored, std::size_t(*count))
                                     : decode_index_sequence(stored, std::size_t(*count));
        if (!indices) return std::unexpected(std::move(indices.error()));
        auto bytes = index_bytes(*indices, s.elem);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return DvbArrayBytes{s.elem, std::move(*bytes)};
    }

    // "index" with a quantization: integer values that the quantization turns into the array.
    if (s.stored_elem != ElemType::U16 && s.stored_elem != ElemType::U32) return asset_fail(dvb_error("dvb: non-integer index stream"));
    auto count = dvb_buffer_size_check(s.items, s.stored_components);
    if (!count) return std::unexpected(std::move(count.error()));
    auto values = decode_index_sequence(stored, std::size_t(*count));
    if (!values) return std::unexpected(std::move(values.error()));
    auto bytes = index_bytes(*values, s.stored_elem);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    Stored out;
    out.owned = std::move(*bytes);
    out.bytes = out.owned;
    return finish(std::move(out), s, q, earlier);
}

}  // namespace dv::data
