#pragma once
// Record declarations and the one generic reader behind every content record. A record is declared
// once (its name and its fields in order, each with a key, a kind and an absence rule) and is read
// from plain JSON text (no tree is built; unknown members are skipped) or from a node of a typed
// document's value tree, in its object form or its array form.
#include "dv-data/typed.hpp"
#include "dv-data/typed_json.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace dv::data {

// ---- sources: one value of plain JSON text, or one node of a value tree ----

// The value ahead of a JSON text reader.
struct TextIn {
    JsonText* r;

    Peek peek() const { return r->peek(); }
    bool fail(std::string_view msg) const { return r->fail(msg); }
    bool invalid_type(const Expect& e) const { return r->invalid_type(e); }
    bool null() const {
        r->eat();
        return r->parse_ident("ull");
    }
    bool number(JsonNumber& n, const Expect& e) const {
        return peek() == Peek::Number ? r->parse_number(n) : invalid_type(e);
    }
    bool string(std::string& s, const Expect& e) const {
        return peek() == Peek::String ? r->parse_string(s) : invalid_type(e);
    }
    bool boolean(bool& b, const Expect& e) const {
        if (peek() != Peek::Bool) return invalid_type(e);
        b = r->peek_ws() == 't';
        r->eat();
        return r->parse_ident(b ? "rue" : "alse");
    }
    bool value(core::Json& v) const { return r->parse_value(v); }
    bool skip() const { return r->skip_value(); }
    // The exact text of the value ahead, checked for syntax only.
    bool raw(std::string& out) const {
        r->peek_ws();
        const std::size_t start = r->index();
        if (!r->skip_value()) return false;
        out.assign(r->text().substr(start, r->index() - start));
        return true;
    }

    struct Seq {
        bool first = true;
    };
    bool seq_begin(Seq&, const Expect& e) const {
        if (peek() != Peek::Array) return invalid_type(e);
        if (!r->enter()) return false;
        r->eat();
        return true;
    }
    int seq_next(Seq& s) const { return r->seq_next(s.first); }
    TextIn seq_elem(Seq&) const { return *this; }
    std::size_t seq_hint(const Seq&) const { return 0; }
    bool seq_end(Seq&) const { return r->seq_end(); }
    // The array ended before a field that needs a value.
    bool seq_short(Seq& s, std::size_t count, const Expect& e) const {
        return seq_end(s) && fail(invalid_length_text(count, e));
    }

    struct Obj {
        bool first = true;
    };
    bool obj_begin(Obj&, const Expect& e) const {
        if (peek() != Peek::Object) return invalid_type(e);
        if (!r->enter()) return false;
        r->eat();
        return true;
    }
    // 1 with the key read; 0 at the end; -1 on error. The key may live in the reader's scratch
    // until the next string is read; the colon does not touch it.
    int obj_next(Obj& o, std::string_view& key) const { return r->obj_next(o.first, key); }
    bool obj_colon(Obj&) const { return r->obj_colon(); }
    TextIn obj_value(Obj&) const { return *this; }
    bool obj_skip(Obj&) const { return r->obj_colon() && r->skip_value(); }
    bool obj_end(Obj&) const { return r->obj_end(); }
};

std::string describe_node(const core::Json& v);

// Whether the arrays and objects of `v` nest at most `levels` deep.
bool json_depth_within(const core::Json& v, int levels);

// One node of a value tree; errors carry no position. A tree that the read owns (`own`) gives its
// texts and nested values away instead of copying them.
struct NodeIn {
    const core::Json* v;
    std::string* err;
    bool own = false;

    Peek peek() const {
        switch (v->type()) {
            case core::Json::value_t::null: return Peek::Null;
            case core::Json::value_t::boolean: return Peek::Bool;
            case core::Json::value_t::number_integer:
            case core::Json::value_t::number_unsigned:
            case core::Json::value_t::number_float: return Peek::Number;
            case core::Json::value_t::string: return Peek::String;
            case core::Json::value_t::array: return Peek::Array;
            case core::Json::value_t::object: return Peek::Object;
            default: return Peek::Other;
        }
    }
    bool fail(std::string_view msg) const {
        err->assign(msg);
        return false;
    }
    bool invalid_type(const Expect& e) const { return fail(invalid_type_text(describe_node(*v), e)); }
    bool null() const { return true; }
    bool number(JsonNumber& n, const Expect& e) const;
    bool string(std::string& s, const Expect& e) const {
        if (!v->is_string()) return invalid_type(e);
        if (own) s = std::move(const_cast<core::Json*>(v)->get_ref<std::string&>());
        else s = v->get_ref<const std::string&>();
        return true;
    }
    bool boolean(bool& b, const Expect& e) const {
        if (!v->is_boolean()) return invalid_type(e);
        b = v->get<bool>();
        return true;
    }
    // A JSON-valued member: copied (or moved) whole, within the reader's nesting limit, since a
    // tree built elsewhere need not have passed the text reader's limit.
    bool value(core::Json& out) const {
        if (!json_depth_within(*v, core::kJsonDepthLimit - 1)) return fail("recursion limit exceeded");
        if (own) out = std::move(*const_cast<core::Json*>(v));
        else out = *v;
        return true;
    }
    bool skip() const { return true; }

    struct Seq {
        std::size_t i = 0;
    };
    bool seq_begin(Seq&, const Expect& e) const { return v->is_array() ? true : invalid_type(e); }
    int seq_next(Seq& s) const { return s.i < v->size() ? 1 : 0; }
    NodeIn seq_elem(Seq& s) const { return {&(*v)[s.i++], err, own}; }
    std::size_t seq_hint(const Seq&) const { return v->size(); }
    bool seq_end(Seq& s) const {
        if (s.i < v->size())
            return fail(invalid_length_text(v->size(), Expect::of("fewer elements in array")));
        return true;
    }
    bool seq_short(Seq&, std::size_t count, const Expect& e) const {
        return fail(invalid_length_text(count, e));
    }

    struct Obj {
        core::Json::const_iterator it;
        core::Json::const_iterator cur;
    };
    bool obj_begin(Obj& o, const Expect& e) const {
        if (!v->is_object()) return invalid_type(e);
        o.it = v->begin();
        return true;
    }
    int obj_next(Obj& o, std::string_view& key) const {
        if (o.it == v->end()) return 0;
        o.cur = o.it++;
        key = o.cur.key();
        return 1;
    }
    bool obj_colon(Obj&) const { return true; }
    NodeIn obj_value(Obj& o) const { return {&*o.cur, err, own}; }
    bool obj_skip(Obj&) const { return true; }
    bool obj_end(Obj&) const { return true; }
};

// ---- kinds ----

template <class T, class = void>
struct Kind;

template <class T>
inline constexpr std::string_view number_word = "";
template <> inline constexpr std::string_view number_word<float> = "f32";
template <> inline constexpr std::string_view number_word<double> = "f64";
template <> inline constexpr std::string_view number_word<std::int8_t> = "i8";
template <> inline constexpr std::string_view number_word<std::int16_t> = "i16";
template <> inline constexpr std::string_view number_word<std::int32_t> = "i32";
template <> inline constexpr std::string_view number_word<std::int64_t> = "i64";
template <> inline constexpr std::string_view number_word<std::uint8_t> = "u8";
template <> inline constexpr std::string_view number_word<std::uint16_t> = "u16";
template <> inline constexpr std::string_view number_word<std::uint32_t> = "u32";
template <> inline constexpr std::string_view number_word<std::uint64_t> = "u64";

// A number of type T; `exp` names the kind in type and value errors.
template <class T, class In>
bool read_number_as(In in, T& out, const Expect& exp) {
    JsonNumber n;
    if (!in.number(n, exp)) return false;
    if constexpr (std::is_floating_point_v<T>) {
        // Integers convert straight to the type (an f32 is not rounded through an f64).
        out = n.kind == JsonNumber::U64 ? static_cast<T>(n.u)
              : n.kind == JsonNumber::I64 ? static_cast<T>(n.i)
                                          : static_cast<T>(n.f);
        return true;
    } else {
        using L = std::numeric_limits<T>;
        switch (n.kind) {
            case JsonNumber::U64:
                if (n.u > static_cast<std::uint64_t>(L::max())) return in.fail(invalid_value_text(n, exp));
                out = static_cast<T>(n.u);
                return true;
            case JsonNumber::I64:
                if constexpr (std::is_signed_v<T>) {
                    if (n.i >= static_cast<std::int64_t>(L::min())) {
                        out = static_cast<T>(n.i);
                        return true;
                    }
                }
                return in.fail(invalid_value_text(n, exp));
            case JsonNumber::F64: break;
        }
        return in.fail(invalid_type_text(describe_number(n), exp));
    }
}

template <class T>
struct Kind<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    template <class In>
    static bool read(In in, T& out) {
        return read_number_as(in, out, Expect::of(number_word<T>));
    }
};

template <>
struct Kind<bool> {
    template <class In>
    static bool read(In in, bool& out) {
        return in.boolean(out, Expect::of("a boolean"));
    }
};

template <>
struct Kind<std::string> {
    template <class In>
    static bool read(In in, std::string& out) {
        return in.string(out, Expect::of("a string"));
    }
};

template <>
struct Kind<core::Json> {
    template <class In>
    static bool read(In in, core::Json& out) {
        return in.value(out);
    }
};

template <class T>
struct Kind<std::optional<T>> {
    template <class In>
    static bool read(In in, std::optional<T>& out) {
        if (in.peek() == Peek::Null) {
            out.reset();
            return in.null();
        }
        return Kind<T>::read(in, out.emplace());
    }
};

// At most 1 MiB of element storage is reserved before the first element is read.
inline constexpr std::size_t kListReserveBytes = 1048576;

// A list whose elements are read by the kind K.
template <class K>
struct ListOf {
    template <class In, class T>
    static bool read(In in, std::vector<T>& out) {
        out.clear();
        typename In::Seq s;
        if (!in.seq_begin(s, Expect::of("a sequence"))) return false;
        out.reserve(std::min(in.seq_hint(s), kListReserveBytes / sizeof(T)));
        for (;;) {
            const int r = in.seq_next(s);
            if (r < 0) return false;
            if (r == 0) break;
            if (!K::read(in.seq_elem(s), out.emplace_back())) {
                out.clear();
                return false;
            }
        }
        return in.seq_end(s);
    }
};

template <class T>
struct Kind<std::vector<T>> : ListOf<Kind<T>> {};

template <class T, std::size_t N>
struct Kind<std::array<T, N>> {
    template <class In>
    static bool read(In in, std::array<T, N>& out) {
        const Expect exp{Expect::ArrayOf, {}, N};
        typename In::Seq s;
        if (!in.seq_begin(s, exp)) return false;
        for (std::size_t i = 0; i < N; ++i) {
            const int r = in.seq_next(s);
            if (r < 0) return false;
            if (r == 0) return in.seq_short(s, i, exp);
            if (!Kind<T>::read(in.seq_elem(s), out[i])) return false;
        }
        return in.seq_end(s);
    }
};

template <class... T>
struct Kind<std::tuple<T...>> {
    template <class In>
    static bool read(In in, std::tuple<T...>& out) {
        const Expect exp{Expect::TupleOf, {}, sizeof...(T)};
        typename In::Seq s;
        if (!in.seq_begin(s, exp)) return false;
        bool ok = true;
        std::size_t i = 0;
        std::apply(
            [&](auto&... v) {
                ((ok = ok && [&](auto& x) {
                      const int r = in.seq_next(s);
                      if (r < 0) return false;
                      if (r == 0) return in.seq_short(s, i, exp);
                      ++i;
                      return Kind<std::remove_cvref_t<decltype(x)>>::read(in.seq_elem(s), x);
                  }(v)),
                 ...);
            },
            out);
        return ok && in.seq_end(s);
    }
};

template <class T>
struct Kind<std::map<std::string, T>> {
    template <class In>
    static bool read(In in, std::map<std::string, T>& out) {
        out.clear();
        typename In::Obj o;
        if (!in.obj_begin(o, Expect::of("a map"))) return false;
        std::string_view key;
        for (;;) {
            const int r = in.obj_next(o, key);
            if (r < 0) return false;
            if (r == 0) break;
            std::string k(key);
            T v{};
            if (!in.obj_colon(o) || !Kind<T>::read(in.obj_value(o), v)) return false;
            out.insert_or_assign(std::move(k), std::move(v));  // a repeated key keeps its last value
        }
        return in.obj_end(o);
    }
};

// ---- field kinds that the member type alone does not name ----

// Any value: true, and any number but 0, are true; everything else is false.
struct FlagKind {
    template <class In>
    static bool read(In in, bool& out) {
        switch (in.peek()) {
            case Peek::Bool: return in.boolean(out, Expect::of("a boolean"));
            case Peek::Number: {
                JsonNumber n;
                if (!in.number(n, Expect::of("f64"))) return false;
                out = n.kind == JsonNumber::U64 ? n.u != 0 : n.kind == JsonNumber::I64 ? n.i != 0 : n.f != 0.0;
                return true;
            }
            default: out = false; return in.skip();
        }
    }
};

// A count of type usize: a non-negative integer; none for null where the member is optional.
struct UsizeKind {
    template <class In>
    static bool read(In in, std::uint64_t& out) {
        return read_number_as(in, out, Expect::of("usize"));
    }
    template <class In>
    static bool read(In in, std::optional<std::uint64_t>& out) {
        if (in.peek() == Peek::Null) {
            out.reset();
            return in.null();
        }
        return read(in, out.emplace());
    }
};

// A count that some documents write as a flag: true reads as 1 and false as 0; null is none.
struct CountOrFlagKind {
    template <class In>
    static bool read(In in, std::optional<std::uint64_t>& out) {
        if (in.peek() == Peek::Bool) {
            bool b = false;
            if (!in.boolean(b, Expect::of("usize"))) return false;
            out = b ? 1 : 0;
            return true;
        }
        return UsizeKind::read(in, out);
    }
};

// A size read leniently, never failing: a non-negative number gives its whole part (cut toward
// zero, of which the low 32 bits are kept); a negative number and every other value give none.
std::optional<std::uint32_t> lenient_size(const JsonNumber& n);
std::optional<std::uint32_t> read_lenient_size(const core::Json& v);

struct LenientSizeKind {
    template <class In>
    static bool read(In in, std::optional<std::uint32_t>& out) {
        out.reset();
        if (in.peek() != Peek::Number) return in.skip();
        JsonNumber n;
        if (!in.number(n, Expect::of("u32"))) return false;
        out = lenient_size(n);
        return true;
    }
};

inline constexpr Expect kNumberListExpect = Expect::of("a number array or {\"$\": index}");

std::string unresolved_typed_array(std::uint64_t index);

// At the '{' of a buffer description in a pack header read straight from its text (the reader is
// bound to the pack): the decoded array. Anything but a plain description fails.
bool read_pack_reference(JsonText& r, TypedArrayRef& out);

// The reference reader: an inline number list (a fresh F64 array; null elements read as NaN) or
// {"$": index} resolved in the thread's typed context.
// The elements of an inline number list (at its '['), appended to `values`.
template <class In>
bool read_inline_numbers(In in, std::vector<double>& values) {
    typename In::Seq s;
    if (!in.seq_begin(s, kNumberListExpect)) return false;
    values.reserve(values.size() + std::min<std::size_t>(in.seq_hint(s), kListReserveBytes));
    for (;;) {
        const int r = in.seq_next(s);
        if (r < 0) return false;
        if (r == 0) break;
        In e = in.seq_elem(s);
        if (e.peek() == Peek::Null) {
            if (!e.null()) return false;
            values.push_back(std::numeric_limits<double>::quiet_NaN());
        } else if (!read_number_as(e, values.emplace_back(), Expect::of("f64"))) {
            return false;
        }
    }
    return in.seq_end(s);
}

// From text, an inline list goes straight into its record's list, the length learnt in the
// reader's scratch first so that the list is allocated once and needs no trimming. It converts
// exactly as the typed array it stands for would.
template <class T>
bool read_inline_list(TextIn in, std::vector<T>& out) {
    auto& scratch = in.r->number_scratch();
    scratch.clear();
    if (!read_inline_numbers(in, scratch)) return false;
    out = convert_f64_list<T>(scratch);
    return true;
}

template <class In>
bool read_typed_ref(In in, TypedArrayRef& out) {
    switch (in.peek()) {
        case Peek::Array: {
            std::vector<double> values;
            if (!read_inline_numbers(in, values)) return false;
            out = inline_f64_array(std::move(values));
            return true;
        }
        case Peek::Object: {
            if constexpr (std::is_same_v<In, TextIn>)
                if (in.r->pack()) return read_pack_reference(*in.r, out);
            typename In::Obj o;
            if (!in.obj_begin(o, kNumberListExpect)) return false;
            std::optional<std::uint64_t> index;
            std::string_view key;
            for (;;) {
                const int r = in.obj_next(o, key);
                if (r < 0) return false;
                if (r == 0) break;
                if (key == "$") {
                    if (!in.obj_colon(o) || !read_number_as(in.obj_value(o), index.emplace(), Expect::of("usize"))) return false;
                } else if (!in.obj_skip(o)) {
                    return false;
                }
            }
            if (!in.obj_end(o)) return false;
            if (!index) return in.fail("typed array reference without \"$\"");
            auto ref = TypedContext::take_array(*index);
            if (!ref) return in.fail(unresolved_typed_array(*index));
            out = std::move(*ref);
            return true;
        }
        default: return in.invalid_type(kNumberListExpect);
    }
}

// The number list kept as the shared typed array.
struct TypedRefKind {
    template <class In>
    static bool read(In in, TypedArrayRef& out) {
        return read_typed_ref(in, out);
    }
};

// As a member type (a map of arrays, say), a typed number list is the shared array.
template <>
struct Kind<TypedArrayRef> : TypedRefKind {};

// A required number list as a list of T, taking the array's storage over when it is the last
// holder of an array of T, converting otherwise.
template <class T>
struct TakeListKind {
    template <class In>
    static bool read(In in, std::vector<T>& out) {
        if constexpr (std::is_same_v<In, TextIn>)
            if (in.peek() == Peek::Array) return read_inline_list(in, out);
        TypedArrayRef ref;
        if (!read_typed_ref(in, ref)) return false;
        if constexpr (std::is_same_v<T, float>) out = TypedArray::into_f32_vec(std::move(ref.array));
        else if constexpr (std::is_same_v<T, double>) out = TypedArray::into_f64_vec(std::move(ref.array));
        else if constexpr (std::is_same_v<T, std::int32_t>) out = TypedArray::into_i32_vec(std::move(ref.array));
        else out = TypedArray::into_u32_vec(std::move(ref.array));
        return true;
    }
};
using F64ListKind = TakeListKind<double>;
using F32ListKind = TakeListKind<float>;
using I32ListKind = TakeListKind<std::int32_t>;
using U32ListKind = TakeListKind<std::uint32_t>;  // a road's node list

// A number list copied to f64 or f32; null gives the empty list.
template <class T>
struct CopyListKind {
    template <class In>
    static bool read(In in, std::vector<T>& out) {
        if (in.peek() == Peek::Null) {
            out.clear();
            return in.null();
        }
        if constexpr (std::is_same_v<In, TextIn>)
            if (in.peek() == Peek::Array) return read_inline_list(in, out);
        TypedArrayRef ref;
        if (!read_typed_ref(in, ref)) return false;
        if constexpr (std::is_same_v<T, float>) out = ref.array->to_f32_vec();
        else out = ref.array->to_f64_vec();
        return true;
    }
};
using F64CopyListKind = CopyListKind<double>;
using F32CopyListKind = CopyListKind<float>;

// K's value, or an empty one for null.
template <class K>
struct NullEmpty {
    template <class In, class T>
    static bool read(In in, T& out) {
        if (in.peek() == Peek::Null) {
            out = T{};
            return in.null();
        }
        return K::read(in, out);
    }
};

// A list of number lists, each taken as f64; null gives the empty list.
struct F64ListsKind {
    template <class In>
    static bool read(In in, std::vector<std::vector<double>>& out) {
        out.clear();
        if (in.peek() == Peek::Null) return in.null();
        if constexpr (std::is_same_v<In, TextIn>) return read_text(in, out);
        std::vector<TypedArrayRef> refs;
        typename In::Seq s;
        if (!in.seq_begin(s, Expect::of("a sequence"))) return false;
        refs.reserve(std::min(in.seq_hint(s), kListReserveBytes / sizeof(TypedArrayRef)));
        for (;;) {
            const int r = in.seq_next(s);
            if (r < 0) return false;
            if (r == 0) break;
            if (!read_typed_ref(in.seq_elem(s), refs.emplace_back())) return false;
        }
        if (!in.seq_end(s)) return false;
        out.reserve(refs.size());
        for (auto& ref : refs)
            out.push_back(TypedArray::into_f64_vec(std::move(ref.array)));
        return true;
    }

private:
    // From text each list is final once read: inline ones go straight in, sized once.
    static bool read_text(TextIn in, std::vector<std::vector<double>>& out) {
        TextIn::Seq s;
        if (!in.seq_begin(s, Expect::of("a sequence"))) return false;
        for (;;) {
            const int r = in.seq_next(s);
            bool ok = r >= 0;
            if (r == 0) break;
            if (ok && in.peek() == Peek::Array) {
                ok = read_inline_list(in, out.emplace_back());
            } else if (ok) {
                TypedArrayRef ref;
                ok = read_typed_ref(in, ref);
                if (ok) out.push_back(TypedArray::into_f64_vec(std::move(ref.array)));
            }
            if (!ok) {
                out.clear();
                return false;
            }
        }
        if (in.seq_end(s)) return true;
        out.clear();
        return false;
    }
};

// An optional number list kept as the typed array; null gives none.
struct OptTypedRefKind {
    template <class In>
    static bool read(In in, std::optional<TypedArrayRef>& out) {
        if (in.peek() == Peek::Null) {
            out.reset();
            return in.null();
        }
        return read_typed_ref(in, out.emplace());
    }
};

// ---- records ----

enum class Absent : std::uint8_t {
    Required,  // missing key / short array: error
    Default,   // the record's initial value
    None,      // optional without a default: none in the object form, an error in a short array
};

template <class R, class M, class K>
struct Field {
    using Record = R;
    using Member = M;
    using KindT = K;
    std::string_view key;
    M R::*member;
    Absent absent;
};

// A field; its kind follows from the member type unless one is named.
template <class K = void, class R, class M>
constexpr auto field(std::string_view key, M R::*member, Absent absent = Absent::Default) {
    using KindT = std::conditional_t<std::is_void_v<K>, Kind<M>, K>;
    return Field<R, M, KindT>{key, member, absent};
}

inline constexpr Absent Required = Absent::Required;

// Specialised once per record: `name` and `fields` (a tuple of Field).
template <class R>
struct RecordDecl;

template <class R>
concept Declared = requires { RecordDecl<R>::name; RecordDecl<R>::fields; };

// A record whose declaration names an `extra` member (a map of JSON values) keeps every member it
// does not declare there, and has only the object form.
template <class R>
concept KeepsExtra = Declared<R> && requires { RecordDecl<R>::extra; };

// A record with an embedded record (`embedded`, a member pointer) reads the members it does not
// declare as the embedded record's object form, after its own members.
template <class R>
concept HasEmbedded = Declared<R> && requires { RecordDecl<R>::embedded; };

// Records without an array form: those that keep or embed undeclared members, and those that say so.
template <class R>
concept ObjectFormOnly = KeepsExtra<R> || HasEmbedded<R> || requires { RecordDecl<R>::object_only; };

template <class R>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordDecl<R>::fields)>>;

// The keys of a record's fields, in field order.
template <class R>
inline constexpr auto field_keys = std::apply(
    [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; }, RecordDecl<R>::fields);

// Keys are a few bytes long: comparing them inline beats a call to memcmp per field.
constexpr bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The field position of a member key, or -1 for a key the record does not declare.
template <class R>
int identify_field(std::string_view key) {
    const auto& keys = field_keys<R>;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (same_key(keys[i], key)) return static_cast<int>(i);
    return -1;
}

// A key's field position, or the key itself where the record keeps undeclared members.
using FieldOrKey = std::variant<std::size_t, std::string_view>;

template <class R>
FieldOrKey field_or_key(std::string_view key) {
    const int i = identify_field<R>(key);
    if (i < 0) return key;
    return static_cast<std::size_t>(i);
}

template <class R, class In, std::size_t... I>
bool read_field_at(int idx, In in, R& out, std::index_sequence<I...>) {
    bool ok = false;
    (void)((static_cast<int>(I) == idx
          ? (ok = std::tuple_element_t<I, std::remove_cvref_t<decltype(RecordDecl<R>::fields)>>::KindT::read(
                 in, out.*(std::get<I>(RecordDecl<R>::fields).member)),
             true)
          : false) ||
     ...);
    return ok;
}

template <class R, class In>
bool read_record_object(In in, R& out) {
    constexpr std::size_t N = field_count<R>;
    static_assert(N <= 64);
    typename In::Obj o;
    if (!in.obj_begin(o, Expect{Expect::Struct, RecordDecl<R>::name, 0})) return false;
    std::uint64_t seen = 0;
    std::string_view key;
    // Only a record with an embedded record gathers its undeclared members (an empty object
    // costs an allocation, once per record read).
    [[maybe_unused]] std::conditional_t<HasEmbedded<R>, core::Json, std::monostate> rest{};
    if constexpr (HasEmbedded<R>) rest = core::Json::object();
    for (;;) {
        const int r = in.obj_next(o, key);
        if (r < 0) return false;
        if (r == 0) break;
        const int idx = identify_field<R>(key);
        if (idx < 0) {
            if constexpr (HasEmbedded<R>) {
                std::string k(key);
                core::Json v;
                if (!in.obj_colon(o) || !in.obj_value(o).value(v)) return false;
                rest[std::move(k)] = std::move(v);
            } else if constexpr (KeepsExtra<R>) {
                std::string k(key);
                core::Json v;
                if (!in.obj_colon(o) || !in.obj_value(o).value(v)) return false;
                (out.*(RecordDecl<R>::extra)).insert_or_assign(std::move(k), std::move(v));
            } else if (!in.obj_skip(o)) {
                return false;
            }
            continue;
        }
        if ((seen >> idx) & 1) return in.fail("duplicate field `" + std::string(key) + "`");
        seen |= std::uint64_t{1} << idx;
        if (!in.obj_colon(o)) return false;
        if (!read_field_at<R>(idx, in.obj_value(o), out, std::make_index_sequence<N>{})) return false;
    }
    if (!in.obj_end(o)) return false;
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
            int i = 0;
            ((ok = ok && (f.absent != Absent::Required || ((seen >> i) & 1) ||
                          in.fail("missing field `" + std::string(f.key) + "`")),
              ++i),
             ...);
        },
        RecordDecl<R>::fields);
    if constexpr (HasEmbedded<R>) {
        if (ok) {
            std::string err;
            if (!read_record_object(NodeIn{&rest, &err}, out.*(RecordDecl<R>::embedded))) return in.fail(err);
        }
    }
    return ok;
}

template <class R, class In>
bool read_record_array(In in, R& out) {
    constexpr std::size_t N = field_count<R>;
    const Expect exp{Expect::StructWith, RecordDecl<R>::name, N};
    typename In::Seq s;
    if (!in.seq_begin(s, Expect{Expect::Struct, RecordDecl<R>::name, 0})) return false;
    bool ran_out = false;
    bool ok = true;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
            ((ok = ok && [&](const auto& fd) {
                  const std::size_t pos = i++;
                  if (!ran_out) {
                      const int r = in.seq_next(s);
                      if (r < 0) return false;
                      if (r == 1) {
                          using F = std::remove_cvref_t<decltype(fd)>;
                          return F::KindT::read(in.seq_elem(s), out.*(fd.member));
                      }
                      ran_out = true;
                  }
                  if (fd.absent == Absent::Default) return true;
                  return in.seq_short(s, pos, exp);
              }(f)),
             ...);
        },
        RecordDecl<R>::fields);
    return ok && in.seq_end(s);
}

template <Declared R>
struct Kind<R> {
    template <class In>
    static bool read(In in, R& out) {
        switch (in.peek()) {
            case Peek::Object: return read_record_object(in, out);
            case Peek::Array:
                if constexpr (!ObjectFormOnly<R>) return read_record_array(in, out);
                [[fallthrough]];
            default: return in.invalid_type(Expect{Expect::Struct, RecordDecl<R>::name, 0});
        }
    }
};

// The exact text of one JSON value as a slice of the text being read, checked but neither parsed
// nor copied; it lives as long as that text. Plain JSON text only.
struct JsonSlice {
    std::string_view text;
};

template <>
struct Kind<JsonSlice> {
    static bool read(TextIn in, JsonSlice& out) {
        in.r->peek_ws();
        const std::size_t start = in.r->index();
        if (!in.r->skip_value()) return false;
        out.text = in.r->text().substr(start, in.r->index() - start);
        return true;
    }
};

// ---- one of several shapes ----

// The value is held as read and each shape tried on it in order; a shape that fails leaves the
// typed context as it found it.
template <class Decl, class... Shapes>
struct OneOfKind {
    template <class In>
    static bool read(In in, std::variant<Shapes...>& out) {
        if constexpr (std::is_same_v<In, TextIn>) {
            core::Json buffered;
            if (!in.value(buffered)) return false;
            std::string err;
            if (try_shapes(NodeIn{&buffered, &err}, out)) return true;
        } else {
            if (try_shapes(in, out)) return true;
        }
        return in.fail("data did not match any variant of untagged enum " + std::string(Decl::name));
    }

private:
    template <std::size_t I = 0>
    static bool try_shapes(NodeIn node, std::variant<Shapes...>& out) {
        if constexpr (I == sizeof...(Shapes)) {
            return false;
        } else {
            using S = std::variant_alternative_t<I, std::variant<Shapes...>>;
            std::string err;
            S value{};
            {
                TypedTrial trial;
                if (Kind<S>::read(NodeIn{node.v, &err}, value)) {
                    out.template emplace<I>(std::move(value));
                    return true;
                }
                trial.roll_back();
            }
            return try_shapes<I + 1>(node, out);
        }
    }
};

// ---- entries ----

// One value of type T from the whole of a plain JSON text; only white space may follow. Typed
// array references resolve against an empty context of the read's own. `levels_open`: the
// nesting levels around the text in the document it was cut from (see JsonText).
template <class T, class K = Kind<T>>
Result<T> read_json_text(std::string_view text, int levels_open = 0) {
    auto guard = TypedContext::enter_empty();
    JsonText r(text, levels_open);
    T out{};
    if (!K::read(TextIn{&r}, out) || !r.end_of_document()) return fail(r.take_error());
    return out;
}

// The same from a delivered document's bytes.
template <class T, class K = Kind<T>>
Result<T> read_json_text(std::span<const std::uint8_t> bytes) {
    return read_json_text<T, K>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One value of type T from a node, resolving references in the thread's current context.
template <class T, class K = Kind<T>>
Result<T> read_json_node(const core::Json& node) {
    std::string err;
    T out{};
    if (!K::read(NodeIn{&node, &err}, out)) return fail(std::move(err));
    return out;
}

// Sharing read: every reference shares its array; the document is left as it was.
template <class T, class K = Kind<T>>
Result<T> read_typed_shared(const TypedDocument& doc) {
    auto guard = TypedContext::enter_shared(doc.arrays);
    return read_json_node<T, K>(doc.doc);
}

// Counting read: the document's list moves into the context and the last reference to an array
// takes it over without a copy; texts and nested values move out of the document's tree.
template <class T, class K = Kind<T>>
Result<T> read_typed_counting(TypedDocument doc) {
    auto guard = enter_counting(doc.doc, std::move(doc.arrays));
    std::string err;
    T out{};
    if (!K::read(NodeIn{&doc.doc, &err, true}, out)) return fail(std::move(err));
    return out;
}

}  // namespace dv::data
