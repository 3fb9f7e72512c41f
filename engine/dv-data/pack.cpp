#include "dv-data/pack.hpp"

#include "dv-data/typed_read.hpp"

#include "dv-core/json_read.hpp"
#include "dv-core/num.hpp"
#include "dv-data/dvb_container.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/meshopt.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace dv::data {

namespace {

AssetError pack_error(std::string text) { return AssetError::format(std::move(text)); }

struct ClassName {
    ElemType code;
    std::uint64_t size;
};

std::optional<ClassName> class_name(std::string_view name) {
    const auto t = elem_type_from_class_name(name);
    if (!t) return std::nullopt;
    return ClassName{*t, elem_size(*t)};
}

std::uint32_t u32_at(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

template <class T>
std::span<const std::uint8_t> as_bytes(const std::vector<T>& v) {
    return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(T)};
}

// The members of one buffer description that decoding reads; a member of the wrong kind is
// absent.
struct Description {
    std::string type;
    std::optional<std::uint64_t> buffer, length, bytes, count, stride;
    std::optional<std::string> mode;
};

std::optional<std::uint64_t> unsigned_member(const core::Json& object, std::string_view name) {
    const core::Json* m = core::member(object, name);
    if (!m || !m->is_number_unsigned()) return std::nullopt;
    return m->get<std::uint64_t>();
}

Description description_of(const core::Json& desc) {
    Description d;
    const core::Json* type_member = core::member(desc, "type");
    if (type_member && type_member->is_string()) d.type = type_member->get<std::string>();
    d.buffer = unsigned_member(desc, "$buffer");
    d.length = unsigned_member(desc, "length");
    d.bytes = unsigned_member(desc, "bytes");
    d.count = unsigned_member(desc, "count");
    d.stride = unsigned_member(desc, "stride");
    const core::Json* mode_member = core::member(desc, "mode");
    if (mode_member && mode_member->is_string()) d.mode = mode_member->get<std::string>();
    return d;
}

AssetResult<std::uint64_t> required(const std::optional<std::uint64_t>& v, std::string_view name) {
    if (!v) return asset_fail(pack_error("pack: buffer without " + std::string(name)));
    return *v;
}

// Decodes one buffer description and hands its array to the sink.
AssetResult<void> decode_description(const Description& desc, std::span<const std::uint8_t> file,
                                     std::uint64_t data_offset, const PackArraySink& sink) {
    const auto type = class_name(desc.type);
    if (!type) return asset_fail(pack_error("pack: unknown chunk buffer type " + desc.type));

    auto start_rel = required(desc.buffer, "$buffer");
    if (!start_rel) return std::unexpected(std::move(start_rel.error()));
    auto length = required(desc.length, "length");
    if (!length) return std::unexpected(std::move(length.error()));
    // Offsets past 64 bits lie beyond any file.
    const std::optional<std::uint64_t> start = checked_add(data_offset, *start_rel);
    const std::optional<std::uint64_t> elem_bytes = checked_mul(type->size, *length);

    if (!desc.mode) {
        const auto end = start && elem_bytes ? checked_add(*start, *elem_bytes) : std::nullopt;
        if (!end || *end > file.size()) return asset_fail(pack_error("pack: buffer beyond end of file"));
        sink(type->code, file.subspan(std::size_t(*start), std::size_t(*elem_bytes)));
        return {};
    }

    auto encoded = required(desc.bytes, "bytes");
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    auto count = required(desc.count, "count");
    if (!count) return std::unexpected(std::move(count.error()));
    auto stride = required(desc.stride, "stride");
    if (!stride) return std::unexpected(std::move(stride.error()));
    const auto end = start ? checked_add(*start, *encoded) : std::nullopt;
    if (!end || *end > file.size()) return asset_fail(pack_error("pack: encoded buffer beyond end of file"));
    const auto data = file.subspan(std::size_t(*start), std::size_t(*encoded));

    const std::string& mode = *desc.mode;
    if (mode == "index") {
        if (!dvb_buffer_size_check(*count, 4)) return asset_fail(pack_error("pack: buffer size exceeds limit"));
        auto indices = decode_index_sequence(data, std::size_t(*count));
        if (!indices) return std::unexpected(std::move(indices.error()));
        if (type->code == ElemType::U32) {
            sink(ElemType::U32, as_bytes(*indices));
        } else if (type->code == ElemType::U16) {
            std::vector<std::uint16_t> narrow(indices->size());
            for (std::size_t i = 0; i < narrow.size(); ++i) narrow[i] = std::uint16_t((*indices)[i]);
            sink(ElemType::U16, as_bytes(narrow));
        } else {
            return asset_fail(pack_error("pack: index buffers are u16 or u32"));
        }
        return {};
    }
    if (mode == "vertex") {
        if (!dvb_buffer_size_check(*count, *stride)) return asset_fail(pack_error("pack: buffer size exceeds limit"));
        auto vertices = decode_vertex_buffer(data, std::size_t(*count), std::size_t(*stride));
        if (!vertices) return std::unexpected(std::move(vertices.error()));
        if (!elem_bytes || *elem_bytes > vertices->size())
            return asset_fail(pack_error("pack: decoded vertex buffer shorter than declared"));
        sink(type->code, std::span(*vertices).first(std::size_t(*elem_bytes)));
        return {};
    }
    return asset_fail(pack_error("pack: unknown buffer mode " + mode));
}

}  // namespace

AssetResult<PackLayout> read_pack_layout(std::span<const std::uint8_t> file) {
    if (file.size() < 4) return asset_fail(pack_error("pack: file too short"));
    const std::uint64_t length = u32_at(file.data());
    if (file.size() - 4 < length) return asset_fail(pack_error("pack: header length exceeds file"));
    return PackLayout{std::string_view(reinterpret_cast<const char*>(file.data() + 4), std::size_t(length)),
                      (4 + length + 3) & ~std::uint64_t(3)};
}

AssetResult<core::Json> parse_pack_header(std::string_view header_json) {
    // The reader's own parser: its nesting limit and texts hold for pack headers too.
    auto value = parse_json_value(header_json);
    if (!value) return asset_fail(AssetError::json(std::move(value.error())));
    return std::move(*value);
}

AssetResult<std::uint64_t> pack_member_u64(const core::Json& object, std::string_view name) {
    return required(unsigned_member(object, name), name);
}

bool read_pack_reference(JsonText& r, TypedArrayRef& out) {
    const PackSource& pack = *r.pack();
    if (!r.enter()) return false;
    r.eat();
    Description d;
    bool first = true;
    std::string_view key;
    unsigned seen = 0;
    static constexpr std::string_view names[] = {"$buffer", "type", "length", "mode", "bytes", "count", "stride"};
    r.describing(true);
    for (;;) {
        const int next = r.obj_next(first, key);
        if (next < 0) return r.describing(false), false;
        if (next == 0) break;
        unsigned i = 0;
        while (i < std::size(names) && names[i] != key) ++i;
        if (!r.obj_colon()) return r.describing(false), false;
        if (i == std::size(names)) {
            r.describing(false);
            if (!r.skip_value()) return false;
            r.describing(true);
            continue;
        }
        // The tree would keep the later of two equal keys; leave such a header to it.
        if ((seen >> i) & 1) return r.describing(false), r.fail("repeated member in a buffer description");
        seen |= 1u << i;
        const Peek kind = r.peek();
        if (i == 1 || i == 3) {
            std::string text;
            if (kind != Peek::String || !r.parse_string(text)) return r.describing(false), r.fail("member of the wrong kind");
            (i == 1 ? d.type : d.mode.emplace()) = std::move(text);
            continue;
        }
        JsonNumber n;
        if (kind != Peek::Number || !r.parse_number(n) || n.kind != JsonNumber::U64)
            return r.describing(false), r.fail("member of the wrong kind");
        std::optional<std::uint64_t>* slots[] = {&d.buffer, nullptr, &d.length, nullptr, &d.bytes, &d.count, &d.stride};
        *slots[i] = n.u;
    }
    r.describing(false);
    if (!r.obj_end()) return false;
    if (!d.buffer) return r.fail("not a buffer description");
    bool made = false;
    auto decoded = decode_description(d, pack.file, pack.data_offset, [&](ElemType elem, std::span<const std::uint8_t> data) {
        auto array = TypedArray::from_bytes(elem, data);
        if (!array) return;
        out = TypedArrayRef{TypedArray::share(std::move(*array))};
        made = true;
    });
    if (!decoded || !made) return r.fail("buffer description that does not decode");
    return true;
}

AssetResult<void> read_pack_buffers(core::Json& value, std::span<const std::uint8_t> file,
                                    std::uint64_t data_offset, const PackArraySink& sink) {
    // Depth first with an explicit stack, so that deep nesting cannot exhaust the call stack.
    // Children are pushed in reverse so that they are visited in order.
    std::vector<core::Json*> pending = {&value};
    std::uint64_t next_index = 0;
    while (!pending.empty()) {
        core::Json& v = *pending.back();
        pending.pop_back();
        if (v.is_array()) {
            for (auto it = v.rbegin(); it != v.rend(); ++it) pending.push_back(&*it);
        } else if (v.is_object()) {
            if (v.contains("$buffer")) {
                if (auto r = decode_description(description_of(v), file, data_offset, sink); !r) return r;
                v = core::Json::object({{"$", next_index++}});
            } else {
                for (auto it = v.rbegin(); it != v.rend(); ++it) pending.push_back(&*it);
            }
        }
    }
    return {};
}

AssetResult<core::Json> read_pack_parts(std::span<const std::uint8_t> bytes, const PackArraySink& sink) {
    auto inflated = maybe_gunzip(bytes);
    if (!inflated) return std::unexpected(std::move(inflated.error()));
    const auto file = inflated->bytes();
    auto layout = read_pack_layout(file);
    if (!layout) return std::unexpected(std::move(layout.error()));
    auto header = parse_pack_header(layout->header_json);
    if (!header) return header;
    if (auto r = read_pack_buffers(*header, file, layout->data_offset, sink); !r)
        return std::unexpected(std::move(r.error()));
    return header;
}

AssetResult<TypedDocument> read_pack(std::span<const std::uint8_t> bytes) {
    auto arrays = std::make_shared<TypedArrayList>();
    std::optional<AssetError> bad;
    auto header = read_pack_parts(bytes, [&](ElemType elem, std::span<const std::uint8_t> data) {
        auto array = TypedArray::from_bytes(static_cast<ElemType>(elem), data);
        if (!array) {
            if (!bad) bad = AssetError::format(std::move(array.error()));
            return;
        }
        arrays->push_back({TypedArray::share(std::move(*array))});
    });
    if (!header) return std::unexpected(std::move(header.error()));
    if (bad) return asset_fail(std::move(*bad));
    return TypedDocument{std::move(*header), std::move(arrays)};
}

}  // namespace dv::data
