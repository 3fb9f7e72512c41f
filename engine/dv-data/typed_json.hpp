#pragma once
// The JSON reader under every record of the content documents: a pull reader over plain JSON text
// that never builds a tree, with the error texts and line/column positions the documents' callers
// rely on, and the value-tree parser of typed documents.
#include "dv-core/json_read.hpp"
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::data {

// A number as the reader classifies it: an integer that fits in 64 bits keeps its kind, any other
// number is a floating value.
struct JsonNumber {
    enum Kind : std::uint8_t { U64, I64, F64 } kind = U64;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
};

// The expectation part of a type, value or length error, built only when an error is reported.
struct Expect {
    enum Form : std::uint8_t { Text, Struct, StructWith, ArrayOf, TupleOf } form = Text;
    std::string_view text;  // the expectation itself, or the record's name
    std::size_t n = 0;      // field count, array length or tuple size

    static constexpr Expect of(std::string_view t) { return {Text, t, 0}; }
    std::string str() const;
};

// Found-value texts of type and value errors.
std::string format_float(double v);  // shortest form; whole numbers keep ".0", large ones "1e16"
std::string describe_number(const JsonNumber& n);
std::string describe_string(std::string_view s);

// Error texts shared by the readers.
std::string invalid_type_text(std::string_view found, const Expect& exp);
std::string invalid_value_text(const JsonNumber& n, const Expect& exp);
std::string invalid_length_text(std::size_t len, const Expect& exp);

// What the next value is, from its first character (or its node kind).
enum class Peek : std::uint8_t { Null, Bool, Number, String, Array, Object, Other, End };

// The data area of a pack file whose header a JsonText reads straight into records: buffer
// descriptions in number-list positions become their arrays without a value tree. While bound,
// the reader refuses whatever the tree of the same header would have read differently (a
// description anywhere else, an escaped key, a skipped value past the nesting limit), so that
// the caller can read the header through the tree instead.
struct PackSource {
    std::span<const std::uint8_t> file;
    std::uint64_t data_offset = 0;
};

// Values that are read nest at most core::kJsonDepthLimit deep; opening one level more fails with
// "recursion limit exceeded". Values that are only skipped have no depth limit.
class JsonText {
public:
    // `levels_open`: how deep the text sits inside the document it was cut from, so that a slice
    // read on its own meets the limit exactly where the whole document would.
    explicit JsonText(std::string_view text, int levels_open = 0)
        : b_(text.data()), p_(text.data()), e_(text.data() + text.size()), depth_(core::kJsonDepthLimit - levels_open) {}

    // Skips white space and returns the next byte, or -1 at the end.
    int peek_ws() {
        while (p_ < e_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r'))
            ++p_;
        return p_ < e_ ? static_cast<unsigned char>(*p_) : -1;
    }
    Peek peek() {
        switch (peek_ws()) {
            case -1: return Peek::End;
            case 'n': return Peek::Null;
            case 't':
            case 'f': return Peek::Bool;
            case '"': return Peek::String;
            case '[': return Peek::Array;
            case '{': return Peek::Object;
            case '-':
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9': return Peek::Number;
            default: return Peek::Other;
        }
    }
    void eat() { ++p_; }
    std::size_t index() const { return static_cast<std::size_t>(p_ - b_); }
    std::string_view text() const { return {b_, static_cast<std::size_t>(e_ - b_)}; }

    // Errors: `fail` positions at the current index (after what was consumed), `fail_peek` at the
    // byte about to be read. Both return false.
    bool fail(std::string_view msg) { return fail_at(msg, index()); }
    bool fail_peek(std::string_view msg) { return fail_at(msg, index() + (p_ < e_ ? 1 : 0)); }
    bool fail_at(std::string_view msg, std::size_t index);
    const std::string& error() const { return err_; }
    std::string take_error() { return std::move(err_); }
    void clear_error() { err_.clear(); }

    // Tokens, each at its first byte (white space already skipped).
    bool parse_ident(std::string_view rest);  // after the first letter was eaten
    bool parse_number(JsonNumber& out);       // at '-' or a digit
    bool parse_string(std::string& out);      // at '"'; decodes escapes, checks UTF-8
    // Key of an object member; the view lives until the next string is read.
    bool parse_key(std::string_view& out);

    // Reads past one well-formed value (strings checked for UTF-8 as when read), however deep it
    // nests: nothing recurses and only one bit per open level is kept.
    bool skip_value();
    // Reads one value into a tree (objects keep the later of two equal keys).
    bool parse_value(core::Json& out);

    // Room for the numbers of one inline list while its length is not yet known.
    std::vector<double>& number_scratch() { return numbers_; }

    void bind_pack(const PackSource* pack) { pack_ = pack; }
    const PackSource* pack() const { return pack_; }
    // Inside a buffer description its own "$buffer" key is expected.
    void describing(bool on) { describing_ = on; }

    // Nesting of arrays and objects.
    bool enter() {
        if (depth_ <= 0) return fail_peek("recursion limit exceeded");
        --depth_;
        return true;
    }
    void leave() { ++depth_; }

    // The type error for the value ahead: a scalar is read to describe it; an array or object is
    // not consumed. Returns false.
    bool invalid_type(const Expect& exp);

    // Array and object steps, after the opening bracket was eaten.
    // 1: an element follows; 0: the closing bracket is next; -1: error.
    int seq_next(bool& first);
    // Requires the closing bracket (trailing comma and trailing characters are errors).
    bool seq_end();
    // 1: a key was read into `key`; 0: the closing brace is next; -1: error.
    int obj_next(bool& first, std::string_view& key);
    bool obj_colon();
    bool obj_end();

    // After the document's value: only white space may follow.
    bool end_of_document();

private:
    bool parse_string_into(std::string* out);  // none: check only
    // The fraction and exponent of a floating value, or the digits past 64 bits.
    bool number_tail(bool negative, std::uint64_t significand, bool overflowed, const char* start,
                     JsonNumber& out);
    bool parse_value_at(core::Json& out);
    bool skip_value_at();
    // Bound to a pack: whether the text from `start` to here reads the same without the tree.
    bool same_as_tree(std::size_t start);

    const char* b_;
    const char* p_;
    const char* e_;
    int depth_;
    std::string err_;
    std::string key_;
    std::vector<std::uint64_t> skip_levels_;  // skip_value: one bit per open level, 1 = object
    std::vector<double> numbers_;
    const PackSource* pack_ = nullptr;
    bool describing_ = false;
};

// A typed document's JSON text as a value tree, with the reader's rules and texts.
Result<core::Json> parse_json_value(std::string_view text);

}  // namespace dv::data
