#pragma once
// Typed documents: JSON value trees whose number arrays may be references {"$": n} into binary
// typed arrays that travel beside the tree, and the per-thread context through which record
// readers resolve those references.
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dv::data {

// Codes 0..7 fix the order of the variants of TypedArray.
enum class ElemType : std::uint8_t { F32, F64, I8, I16, I32, U8, U16, U32 };

// "f32" .. "u32"; none for any other text.
std::optional<ElemType> elem_type_parse(std::string_view name);
// "Float32Array" .. "Uint32Array"; none for any other text.
std::optional<ElemType> elem_type_from_class_name(std::string_view name);
std::size_t elem_size(ElemType t);
// "typed array bytes N not a multiple of S" when the bytes are no whole number of elements.
Result<void> check_typed_bytes(ElemType type, std::size_t bytes);

// An immutable list of one element type, shared by reference count once built.
struct TypedArray {
    using Data = std::variant<std::vector<float>, std::vector<double>, std::vector<std::int8_t>,
                              std::vector<std::int16_t>, std::vector<std::int32_t>,
                              std::vector<std::uint8_t>, std::vector<std::uint16_t>,
                              std::vector<std::uint32_t>>;
    Data data;

    ElemType type() const { return static_cast<ElemType>(data.index()); }
    std::size_t size() const;

    // Little-endian packed elements.
    static Result<TypedArray> from_bytes(ElemType type, std::span<const std::uint8_t> bytes);

    // Converting copies (one allocation, element by element).
    std::vector<float> to_f32_vec() const;
    std::vector<double> to_f64_vec() const;
    std::vector<std::int32_t> to_i32_vec() const;
    std::vector<std::uint32_t> to_u32_vec() const;

    // The array shared by reference count; the one way to build an array that take-over may move
    // from later.
    static std::shared_ptr<const TypedArray> share(TypedArray a);

    // Take-over: the element list itself when `a` is the only reference, was built by `share` and
    // is already of the wanted type; a converting copy otherwise. `a` is released either way.
    static std::vector<float> into_f32_vec(std::shared_ptr<const TypedArray> a);
    static std::vector<double> into_f64_vec(std::shared_ptr<const TypedArray> a);
    static std::vector<std::int32_t> into_i32_vec(std::shared_ptr<const TypedArray> a);
    static std::vector<std::uint32_t> into_u32_vec(std::shared_ptr<const TypedArray> a);

    bool operator==(const TypedArray& o) const { return data == o.data; }

    // Marks an array that `share` created as a non-const object, so that moving its elements out
    // is defined. Copies and moves never carry the mark: an array made const elsewhere is copied.
    struct Movable {
        bool on = false;
        Movable() = default;
        Movable(const Movable&) {}
        Movable& operator=(const Movable&) { return *this; }
    };
    Movable movable{};
};

using TypedArrayPtr = std::shared_ptr<const TypedArray>;

struct TypedArrayRef {
    TypedArrayPtr array;
    std::uint32_t components = 1;
    bool normalized = false;
};

using TypedArrayList = std::vector<TypedArrayRef>;

struct TypedDocument {
    core::Json doc;
    std::shared_ptr<TypedArrayList> arrays;
};

// Index lists of meshes as u32: 32-bit indices copied, 16-bit ones zero-extended.
std::vector<std::uint32_t> read_indices_u32(std::span<const std::uint16_t> indices);
std::vector<std::uint32_t> read_indices_u32(std::span<const std::uint32_t> indices);

// One f32 per element of a vertex attribute's array. A normalized attribute maps its 8- and 16-bit
// integers to fractions (signed ones clamped at -1) and ignores the scale; otherwise every value is
// multiplied by 1 / scale, taken in f32, unless the scale is exactly 1.
std::vector<float> read_attribute_f32(const TypedArray& array, float scale, bool normalized);

// A fresh F64 array from an inline number list.
TypedArrayRef inline_f64_array(std::vector<double> values);

// F64 values converted as an F64 typed array converts them (`to_f32_vec` and the like), into a
// list of exactly their length. For float, double, std::int32_t and std::uint32_t.
template <class To>
std::vector<To> convert_f64_list(std::span<const double> values);

// The per-thread context of typed reads. Each read installs its document's list (and, when it may
// take arrays over, the reference counts) for exactly its own duration through a guard.
struct TypedContextGuard;

namespace TypedContext {
std::shared_ptr<TypedArrayList> swap_arrays(std::shared_ptr<TypedArrayList> list);
std::optional<std::vector<std::uint64_t>> swap_counts(std::optional<std::vector<std::uint64_t>> counts);
void restore_arrays(std::shared_ptr<TypedArrayList> saved);
void restore_counts(std::optional<std::vector<std::uint64_t>> saved);
// Counts one reference to `index` down; true when it was the last one counted.
bool release_ref(std::uint64_t index);
// The entry at `index`, taken out when `last` and nothing but the context holds the list,
// shared otherwise; none for an index the context does not hold (or whose array was taken).
std::optional<TypedArrayRef> fetch(std::uint64_t index, bool last);
std::optional<TypedArrayRef> take_array(std::uint64_t index);
// Installs a further reference to `list` and no counts: every reference shares.
TypedContextGuard enter_shared(std::shared_ptr<TypedArrayList> list);
// Installs an empty context: nothing resolves (plain-JSON reads).
TypedContextGuard enter_empty();
}  // namespace TypedContext

// Restores both slots of the thread's context when it ends.
struct [[nodiscard]] TypedContextGuard {
    std::shared_ptr<TypedArrayList> arrays;
    std::optional<std::vector<std::uint64_t>> counts;
    bool active = true;

    TypedContextGuard(std::shared_ptr<TypedArrayList> a, std::optional<std::vector<std::uint64_t>> c)
        : arrays(std::move(a)), counts(std::move(c)) {}
    TypedContextGuard(TypedContextGuard&& o) noexcept
        : arrays(std::move(o.arrays)), counts(std::move(o.counts)), active(o.active) {
        o.active = false;
    }
    TypedContextGuard(const TypedContextGuard&) = delete;
    TypedContextGuard& operator=(const TypedContextGuard&) = delete;
    TypedContextGuard& operator=(TypedContextGuard&&) = delete;
    ~TypedContextGuard() { restore(); }
    void restore();
};

// Counts the references {"$": n} of a value tree into `counts` (one slot per array). Every
// object with a "$" member that holds an index below the count list's length is counted, with
// or without further members, because the reference reader resolves both.
void count_typed_refs(const core::Json& doc, std::vector<std::uint64_t>& counts);

// Installs `list` with `counts` (counting mode): the last counted reference takes an array over.
TypedContextGuard read_typed_with_arrays(std::shared_ptr<TypedArrayList> list,
                                         std::vector<std::uint64_t> counts);

// Installs a document for a counting read: counts its references, then moves its list into the
// context.
TypedContextGuard enter_counting(const core::Json& doc, std::shared_ptr<TypedArrayList> list);

// Trial reads (one of several shapes) must leave the context as they found it when the shape
// fails: a journal records what a trial took so that it can be put back.
struct TypedTrial {
    TypedTrial();
    ~TypedTrial();
    TypedTrial(const TypedTrial&) = delete;
    TypedTrial& operator=(const TypedTrial&) = delete;
    // The shape failed: put taken arrays and counts back.
    void roll_back();

    std::optional<std::vector<std::uint64_t>> saved_counts;
    std::vector<std::pair<std::uint64_t, TypedArrayRef>> taken;
    TypedTrial* outer;
};

}  // namespace dv::data
