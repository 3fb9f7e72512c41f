#include "dv-data/typed.hpp"

#include "dv-core/num.hpp"

#include <bit>
#include <cstring>
#include <utility>

namespace dv::data {

static_assert(std::endian::native == std::endian::little, "typed arrays are read as little-endian");

std::optional<ElemType> elem_type_parse(std::string_view name) {
    static constexpr std::string_view names[] = {"f32", "f64", "i8", "i16", "i32", "u8", "u16", "u32"};
    if (name.size() != 2 && name.size() != 3) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i)
        if (names[i] == name) return static_cast<ElemType>(i);
    return std::nullopt;
}

std::optional<ElemType> elem_type_from_class_name(std::string_view name) {
    static constexpr std::string_view names[] = {"Float32Array", "Float64Array", "Int8Array",
                                                 "Int16Array",   "Int32Array",   "Uint8Array",
                                                 "Uint16Array",  "Uint32Array"};
    if (name.size() < 9 || name.size() > 12) return std::nullopt;
    for (std::size_t i = 0; i < 8; ++i)
        if (names[i] == name) return static_cast<ElemType>(i);
    return std::nullopt;
}

std::size_t elem_size(ElemType t) {
    static constexpr std::size_t sizes[] = {4, 8, 1, 2, 4, 1, 2, 4};
    return sizes[static_cast<std::size_t>(t)];
}

std::size_t TypedArray::size() const {
    return std::visit([](const auto& v) { return v.size(); }, data);
}

namespace {

template <class T>
TypedArray::Data vec_from_bytes(std::span<const std::uint8_t> bytes) {
    std::vector<T> v(bytes.size() / sizeof(T));
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

template <class To, class From>
To convert(From x) {
    if constexpr (std::is_same_v<To, From>) {
        return x;
    } else if constexpr (std::is_floating_point_v<To>) {
        return static_cast<To>(x);
    } else if constexpr (std::is_floating_point_v<From>) {
        return saturating_cast<To>(x);
    } else if constexpr (std::is_signed_v<From> && std::is_unsigned_v<To>) {
        // Sign-extended first, then the same 32 bits: -1 gives 4294967295.
        return static_cast<To>(static_cast<std::int32_t>(x));
    } else {
        return static_cast<To>(x);  // widening, or the same 32 bits
    }
}

template <class To>
std::vector<To> convert_all(const TypedArray::Data& data) {
    return std::visit(
        [](const auto& src) {
            std::vector<To> out(src.size());
            for (std::size_t i = 0; i < src.size(); ++i)
                out[i] = convert<To>(src[i]);
            return out;
        },
        data);
}

template <class To>
std::vector<To> take_over(std::shared_ptr<const TypedArray> a) {
    if (!a) return {};
    if (a.use_count() == 1 && a->movable.on) {
        // Only this reference is left and the object itself is not const: ours to move from.
        auto* own = const_cast<TypedArray*>(a.get());
        if (auto* v = std::get_if<std::vector<To>>(&own->data)) return std::move(*v);
    }
    return convert_all<To>(a->data);
}

}  // namespace

Result<void> check_typed_bytes(ElemType type, std::size_t bytes) {
    const std::size_t size = elem_size(type);
    if (bytes % size != 0)
        return fail("typed array bytes " + std::to_string(bytes) + " not a multiple of " + std::to_string(size));
    return {};
}

Result<TypedArray> TypedArray::from_bytes(ElemType type, std::span<const std::uint8_t> bytes) {
    if (auto ok = check_typed_bytes(type, bytes.size()); !ok) return std::unexpected(std::move(ok.error()));
    TypedArray a;
    switch (type) {
        case ElemType::F32: a.data = vec_from_bytes<float>(bytes); break;
        case ElemType::F64: a.data = vec_from_bytes<double>(bytes); break;
        case ElemType::I8: a.data = vec_from_bytes<std::int8_t>(bytes); break;
        case ElemType::I16: a.data = vec_from_bytes<std::int16_t>(bytes); break;
        case ElemType::I32: a.data = vec_from_bytes<std::int32_t>(bytes); break;
        case ElemType::U8: a.data = vec_from_bytes<std::uint8_t>(bytes); break;
        case ElemType::U16: a.data = vec_from_bytes<std::uint16_t>(bytes); break;
        case ElemType::U32: a.data = vec_from_bytes<std::uint32_t>(bytes); break;
    }
    return a;
}

std::vector<float> TypedArray::to_f32_vec() const { return convert_all<float>(data); }
std::vector<double> TypedArray::to_f64_vec() const { return convert_all<double>(data); }
std::vector<std::int32_t> TypedArray::to_i32_vec() const { return convert_all<std::int32_t>(data); }
std::vector<std::uint32_t> TypedArray::to_u32_vec() const { return convert_all<std::uint32_t>(data); }

std::shared_ptr<const TypedArray> TypedArray::share(TypedArray a) {
    auto p = std::make_shared<TypedArray>(std::move(a));
    p->movable.on = true;
    return p;
}

std::vector<float> TypedArray::into_f32_vec(std::shared_ptr<const TypedArray> a) {
    return take_over<float>(std::move(a));
}
std::vector<double> TypedArray::into_f64_vec(std::shared_ptr<const TypedArray> a) {
    return take_over<double>(std::move(a));
}
std::vector<std::int32_t> TypedArray::into_i32_vec(std::shared_ptr<const TypedArray> a) {
    return take_over<std::int32_t>(std::move(a));
}
std::vector<std::uint32_t> TypedArray::into_u32_vec(std::shared_ptr<const TypedArray> a) {
    return take_over<std::uint32_t>(std::move(a));
}

std::vector<std::uint32_t> read_indices_u32(std::span<const std::uint16_t> indices) {
    return {indices.begin(), indices.end()};
}

std::vector<std::uint32_t> read_indices_u32(std::span<const std::uint32_t> indices) {
    return {indices.begin(), indices.end()};
}

namespace {

template <class T>
std::vector<float> normalize(const std::vector<T>& src, float div, bool is_signed) {
    std::vector<float> out(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
        const float v = static_cast<float>(src[i]) / div;
        out[i] = is_signed && v < -1.0f ? -1.0f : v;
    }
    return out;
}

}  // namespace

std::vector<float> read_attribute_f32(const TypedArray& array, float scale, bool normalized) {
    if (normalized) {
        if (auto* v = std::get_if<std::vector<std::int8_t>>(&array.data)) return normalize(*v, 127.0f, true);
        if (auto* v = std::get_if<std::vector<std::int16_t>>(&array.data)) return normalize(*v, 32767.0f, true);
        if (auto* v = std::get_if<std::vector<std::uint8_t>>(&array.data)) return normalize(*v, 255.0f, false);
        if (auto* v = std::get_if<std::vector<std::uint16_t>>(&array.data)) return normalize(*v, 65535.0f, false);
        return array.to_f32_vec();
    }
    auto out = array.to_f32_vec();
    if (scale != 1.0f) {
        const float inv = 1.0f / scale;
        for (float& v : out) v *= inv;
    }
    return out;
}

TypedArrayRef inline_f64_array(std::vector<double> values) {
    return {TypedArray::share(TypedArray{std::move(values)}), 1, false};
}

template <class To>
std::vector<To> convert_f64_list(std::span<const double> values) {
    if constexpr (std::is_same_v<To, double>) {
        return {values.begin(), values.end()};
    } else {
        std::vector<To> out(values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            out[i] = convert<To>(values[i]);
        return out;
    }
}
template std::vector<float> convert_f64_list<float>(std::span<const double>);
template std::vector<double> convert_f64_list<double>(std::span<const double>);
template std::vector<std::int32_t> convert_f64_list<std::int32_t>(std::span<const double>);
template std::vector<std::uint32_t> convert_f64_list<std::uint32_t>(std::span<const double>);

// ---- context ----

namespace {

struct ContextSlots {
    std::shared_ptr<TypedArrayList> arrays;
    std::optional<std::vector<std::uint64_t>> counts;
    TypedTrial* trial = nullptr;
};

ContextSlots& slots() {
    thread_local ContextSlots s;
    return s;
}

}  // namespace

std::shared_ptr<TypedArrayList> TypedContext::swap_arrays(std::shared_ptr<TypedArrayList> list) {
    return std::exchange(slots().arrays, std::move(list));
}

std::optional<std::vector<std::uint64_t>> TypedContext::swap_counts(
    std::optional<std::vector<std::uint64_t>> counts) {
    return std::exchange(slots().counts, std::move(counts));
}

void TypedContext::restore_arrays(std::shared_ptr<TypedArrayList> saved) {
    slots().arrays = std::move(saved);
}

void TypedContext::restore_counts(std::optional<std::vector<std::uint64_t>> saved) {
    slots().counts = std::move(saved);
}

bool TypedContext::release_ref(std::uint64_t index) {
    auto& counts = slots().counts;
    if (!counts || index >= counts->size()) return false;
    std::uint64_t& c = (*counts)[index];
    const bool last = c < 2;
    if (c > 0) --c;
    return last;
}

std::optional<TypedArrayRef> TypedContext::fetch(std::uint64_t index, bool last) {
    auto& s = slots();
    if (!s.arrays || index >= s.arrays->size()) return std::nullopt;
    TypedArrayRef& entry = (*s.arrays)[index];
    // An entry already taken over is not held any more: handing out an empty stand-in would lose
    // the data silently.
    if (!entry.array) return std::nullopt;
    if (last && s.arrays.use_count() == 1) {
        TypedArrayRef out = entry;
        if (s.trial) s.trial->taken.emplace_back(index, out);
        entry.array.reset();
        return out;
    }
    return entry;
}

std::optional<TypedArrayRef> TypedContext::take_array(std::uint64_t index) {
    return fetch(index, release_ref(index));
}

void TypedContextGuard::restore() {
    if (!active) return;
    active = false;
    TypedContext::restore_arrays(std::move(arrays));
    TypedContext::restore_counts(std::move(counts));
}

TypedContextGuard TypedContext::enter_shared(std::shared_ptr<TypedArrayList> list) {
    auto a = swap_arrays(std::move(list));
    auto c = swap_counts(std::nullopt);
    return TypedContextGuard(std::move(a), std::move(c));
}

TypedContextGuard TypedContext::enter_empty() { return enter_shared(nullptr); }

TypedContextGuard read_typed_with_arrays(std::shared_ptr<TypedArrayList> list,
                                         std::vector<std::uint64_t> counts) {
    auto a = TypedContext::swap_arrays(std::move(list));
    auto c = TypedContext::swap_counts(std::move(counts));
    return TypedContextGuard(std::move(a), std::move(c));
}

TypedContextGuard enter_counting(const core::Json& doc, std::shared_ptr<TypedArrayList> list) {
    std::vector<std::uint64_t> counts(list ? list->size() : 0, 0);
    count_typed_refs(doc, counts);
    return read_typed_with_arrays(std::move(list), std::move(counts));
}

void count_typed_refs(const core::Json& doc, std::vector<std::uint64_t>& counts) {
    // Iterative: value trees built elsewhere may nest deeper than the stack allows.
    std::vector<const core::Json*> todo{&doc};
    while (!todo.empty()) {
        const core::Json* v = todo.back();
        todo.pop_back();
        if (v->is_array()) {
            for (auto it = v->rbegin(); it != v->rend(); ++it)
                todo.push_back(&*it);
        } else if (v->is_object()) {
            auto dollar = v->find("$");
            if (dollar != v->end()) {
                // The reference reader reads "$" and skips the rest, so nothing inside is resolved.
                if (dollar->is_number_unsigned()) {
                    const auto idx = dollar->get<std::uint64_t>();
                    if (idx < counts.size()) ++counts[idx];
                } else if (dollar->is_number_integer() && dollar->get<std::int64_t>() >= 0) {
                    const auto idx = static_cast<std::uint64_t>(dollar->get<std::int64_t>());
                    if (idx < counts.size()) ++counts[idx];
                }
                continue;
            }
            for (auto it = v->begin(); it != v->end(); ++it)
                todo.push_back(&*it);
        }
    }
}

TypedTrial::TypedTrial() : saved_counts(slots().counts), outer(slots().trial) {
    slots().trial = this;
}

TypedTrial::~TypedTrial() {
    slots().trial = outer;
    // A trial that succeeded inside another trial: the outer one must be able to undo it too.
    if (outer)
        for (auto& t : taken)
            outer->taken.push_back(std::move(t));
}

void TypedTrial::roll_back() {
    auto& s = slots();
    if (s.arrays)
        for (auto& [index, ref] : taken)
            if (index < s.arrays->size()) (*s.arrays)[index] = std::move(ref);
    taken.clear();
    s.counts = saved_counts;
}

}  // namespace dv::data
