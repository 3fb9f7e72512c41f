#pragma once
// What every definition table shares: the compiled-in documents, their fatal failure, the small
// value kinds the records name (points, unit enums) and the one entry that reads a whole text.
#include "dv-core/embed.hpp"
#include "dv-core/result.hpp"
#include "dv-data/typed_read.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dv::game {

using Point = std::array<double, 2>;  // [latitude, longitude] or [x, z], as the record says
using OptText = std::optional<std::string>;

// The definition documents compiled into this library, by their path below defs/data/.
std::span<const core::EmbeddedFile> embedded_files();

// A compiled-in document that does not read is an internal error: it stops the engine (an
// exception), with a message that names the document.
[[noreturn]] void fatal_document(std::string_view path, std::string_view error);

// The text of a compiled-in document; one missing from the build is fatal.
std::string_view compiled_document(std::string_view path);

// One record (or list, or map) from a whole JSON text: only white space may follow it.
template <class T, class K = data::Kind<T>>
Result<T> read_text(std::string_view text) {
    return data::read_json_text<T, K>(text);
}

// A record read from its own defaults, for a member whose default when the key is missing differs
// from what a present but partial object gives.
template <class T>
struct FreshKind {
    template <class In>
    static bool read(In in, T& out) {
        out = T{};
        return data::Kind<T>::read(in, out);
    }
};

// A compiled-in document read whole as T; a failure is fatal.
template <class T>
T read_compiled(std::string_view path) {
    auto doc = read_text<T>(compiled_document(path));
    if (!doc) fatal_document(path, doc.error());
    return std::move(*doc);
}

// "unknown variant `x`, expected one of `a`, `b`, ..."
std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names);

// A unit enum written as one of its names, or as an object whose single member is a name with the
// value null. `Decl` names the enum (`name`, for type errors) and its names in index order.
template <class Decl>
struct UnitVariantKind {
    template <class In, class E>
    static bool read(In in, E& out) {
        std::string name;
        switch (in.peek()) {
            case data::Peek::String:
                if (!in.string(name, data::Expect::of("variant identifier"))) return false;
                return pick(in, name, out);
            case data::Peek::Object: {
                typename In::Obj o;
                if (!in.obj_begin(o, expect())) return false;
                std::string_view key;
                const int r = in.obj_next(o, key);
                if (r < 0) return false;
                if (r == 0) return in.fail("expected value");
                name.assign(key);
                if (!pick(in, name, out) || !in.obj_colon(o)) return false;
                auto v = in.obj_value(o);
                if (v.peek() != data::Peek::Null) return v.invalid_type(data::Expect::of("unit variant"));
                if (!v.null()) return false;
                const int more = in.obj_next(o, key);
                if (more < 0) return false;
                if (more > 0) return in.fail("expected value");
                return in.obj_end(o);
            }
            default: return in.invalid_type(expect());
        }
    }

private:
    static constexpr data::Expect expect() { return {data::Expect::Text, Decl::expect, 0}; }
    template <class In, class E>
    static bool pick(In in, std::string_view name, E& out) {
        for (std::size_t i = 0; i < Decl::names.size(); ++i) {
            if (Decl::names[i] == name) {
                out = static_cast<E>(i);
                return true;
            }
        }
        return in.fail(unknown_variant_text(name, Decl::names));
    }
};

}  // namespace dv::game
