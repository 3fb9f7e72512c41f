#include "dv-data/typed_json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace dv::data {

// ---- texts ----

std::string Expect::str() const {
    switch (form) {
        case Text: return std::string(text);
        case Struct: return "struct " + std::string(text);
        case StructWith:
            return "struct " + std::string(text) + " with " + std::to_string(n) +
                   (n == 1 ? " element" : " elements");
        case ArrayOf: return "an array of length " + std::to_string(n);
        case TupleOf: return "a tuple of size " + std::to_string(n);
    }
    return {};
}

std::string format_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string out;
    if (s.front() == '-') {
        out.push_back('-');
        s.remove_prefix(1);
    }
    const auto epos = s.find('e');
    std::string digits;
    for (char c : s.substr(0, epos))
        if (c != '.') digits.push_back(c);
    const int exp10 = std::atoi(std::string(s.substr(epos + 1)).c_str());
    const int n = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // place of the decimal point, counted from the first digit
    if (kk >= n && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - n), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

std::string describe_number(const JsonNumber& n) {
    switch (n.kind) {
        case JsonNumber::U64: return "integer `" + std::to_string(n.u) + "`";
        case JsonNumber::I64: return "integer `" + std::to_string(n.i) + "`";
        case JsonNumber::F64: return "floating point `" + format_float(n.f) + "`";
    }
    return {};
}

std::string describe_string(std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "string \"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 15];
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string invalid_type_text(std::string_view found, const Expect& exp) {
    return "invalid type: " + std::string(found) + ", expected " + exp.str();
}

std::string invalid_value_text(const JsonNumber& n, const Expect& exp) {
    return "invalid value: " + describe_number(n) + ", expected " + exp.str();
}

std::string invalid_length_text(std::size_t len, const Expect& exp) {
    return "invalid length " + std::to_string(len) + ", expected " + exp.str();
}

// ---- reader ----

bool JsonText::fail_at(std::string_view msg, std::size_t index) {
    index = std::min(index, static_cast<std::size_t>(e_ - b_));
    std::string_view before(b_, index);
    const auto nl = before.rfind('\n');
    const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(b_, b_ + line_start, '\n'));
    err_.assign(msg);
    err_ += " at line ";
    err_ += std::to_string(line);
    err_ += " column ";
    err_ += std::to_string(index - line_start);
    return false;
}

bool JsonText::parse_ident(std::string_view rest) {
    for (char c : rest) {
        if (p_ == e_) return fail("EOF while parsing a value");
        if (*p_++ != c) return fail("expected ident");
    }
    return true;
}

static bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool JsonText::parse_number(JsonNumber& out) {
    const char* const start = p_;
    const char* p = p_;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == e_) {
        p_ = p;
        return fail("EOF while parsing a value");
    }
    const char first = *p++;
    if (!is_digit(first)) {
        p_ = p;
        return fail("invalid number");
    }
    std::uint64_t sig = static_cast<std::uint64_t>(first - '0');
    bool overflowed = false;
    if (first == '0') {
        if (p < e_ && is_digit(*p)) {
            p_ = p;
            return fail_peek("invalid number");
        }
    } else {
        // Nineteen digits always fit in 64 bits; only a twentieth needs the overflow check.
        const char* const sure = e_ - p > 18 ? p + 18 : e_;
        while (p < sure && is_digit(*p))
            sig = sig * 10 + static_cast<std::uint64_t>(*p++ - '0');
        while (p < e_ && is_digit(*p)) {
            const auto d = static_cast<std::uint64_t>(*p - '0');
            if (sig > (UINT64_MAX - d) / 10) {
                // Too long for 64 bits: the rest is read as a floating value.
                while (p < e_ && is_digit(*p))
                    ++p;
                overflowed = true;
                break;
            }
            sig = sig * 10 + d;
            ++p;
        }
    }
    p_ = p;
    if (!overflowed && (p == e_ || (*p != '.' && *p != 'e' && *p != 'E'))) {
        if (!negative) {
            out.kind = JsonNumber::U64;
            out.u = sig;
            return true;
        }
        // -0 and magnitudes beyond the signed range are floating values.
        if (sig != 0 && sig <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            out.kind = JsonNumber::I64;
            out.i = static_cast<std::int64_t>(0 - sig);
            return true;
        }
    }
    return number_tail(negative, sig, overflowed, start, out);
}

bool JsonText::number_tail(bool negative, std::uint64_t sig, bool overflowed, const char* start,
                           JsonNumber& out) {
    // Digits of the whole number gathered for the exact fast path: mant × 10^exp10.
    std::uint64_t mant = sig;
    bool exact = !overflowed;
    int exp10 = 0;
    const char* p = p_;
    if (p < e_ && *p == '.') {
        ++p;
        const char* digits = p;
        // While the significand stays within 2^53 every digit is kept; past that, only skipped.
        while (exact && p < e_ && is_digit(*p)) {
            if (mant > (std::uint64_t{1} << 53) / 10) {
                exact = false;
                break;
            }
            mant = mant * 10 + static_cast<std::uint64_t>(*p++ - '0');
            --exp10;
        }
        while (p < e_ && is_digit(*p))
            ++p;
        p_ = p;
        if (p == digits) return p < e_ ? fail_peek("invalid number") : fail_peek("EOF while parsing a value");
    }
    if (p < e_ && (*p == 'e' || *p == 'E')) {
        ++p;
        bool neg_exp = false;
        if (p < e_ && (*p == '+' || *p == '-')) neg_exp = *p++ == '-';
        p_ = p;
        if (p == e_) return fail("EOF while parsing a value");
        if (!is_digit(*p++)) {
            p_ = p;
            return fail("invalid number");
        }
        int e = p[-1] - '0';
        while (p < e_ && is_digit(*p)) {
            if (e < 100000) e = e * 10 + (*p - '0');
            ++p;
        }
        exp10 += neg_exp ? -e : e;
    }
    p_ = p;
    // Integers that fit were classified before; whatever reaches here is a floating value.
    out.kind = JsonNumber::F64;
    // Exact operands and one correctly rounded operation give the correctly rounded value.
    static constexpr double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (exact && mant <= (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
        const double m = static_cast<double>(mant);
        const double v = exp10 < 0 ? m / pow10[-exp10] : m * pow10[exp10];
        out.f = negative ? -v : v;
        return true;
    }
    auto r = std::from_chars(start, p_, out.f);
    if (r.ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow: only overflow is an error, tiny values read as 0.
        std::string copy(start, p_);
        const double v = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(v)) return fail("number out of range");
        out.f = v;
    } else if (r.ec != std::errc() || std::isinf(out.f)) {
        return fail("number out of range");
    }
    return true;
}

static bool valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* e = p + s.size();
    while (p < e) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        std::uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
        else return false;
        if (e - p <= n) return false;
        for (int i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += n + 1;
    }
    return true;
}

static int hex_val(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool JsonText::parse_string(std::string& out) {
    out.clear();
    return parse_string_into(&out);
}

bool JsonText::parse_string_into(std::string* out) {
    // With no output the string is only checked, by exactly the same rules.
    ++p_;  // opening quote
    bool utf8_ok = true;
    auto hex4 = [&](std::uint32_t& v) {
        if (e_ - p_ < 4) {
            p_ = e_;
            return fail("EOF while parsing a string");
        }
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_val(*p_++);
            if (h < 0) return fail("invalid escape");
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        return true;
    };
    auto put = [&](char c) {
        if (out) *out += c;
    };
    for (;;) {
        // Runs are checked one by one: escapes only ever add whole, valid sequences, so this is
        // the verdict on the decoded string; plain ASCII runs need no check.
        const char* run = p_;
        unsigned char seen = 0;
        for (; p_ < e_; ++p_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"' || c == '\\' || c < 0x20) break;
            seen |= c;
        }
        if (out) out->append(run, p_);
        if (utf8_ok && seen >= 0x80) utf8_ok = valid_utf8(std::string_view(run, static_cast<std::size_t>(p_ - run)));
        if (p_ == e_) return fail("EOF while parsing a string");
        const char c = *p_++;
        if (c == '"') break;
        // Reported where the character stands, as standard readers do (not on the next line
        // when it is a line feed).
        if (c != '\\') return fail_at("control character (\\u0000-\\u001F) found while parsing a string", index() - 1);
        if (p_ == e_) return fail("EOF while parsing a string");
        switch (*p_++) {
            case '"': put('"'); break;
            case '\\': put('\\'); break;
            case '/': put('/'); break;
            case 'b': put('\b'); break;
            case 'f': put('\f'); break;
            case 'n': put('\n'); break;
            case 'r': put('\r'); break;
            case 't': put('\t'); break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!hex4(cp)) return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (p_ == e_) return fail("EOF while parsing a string");
                    if (*p_++ != '\\') return fail("unexpected end of hex escape");
                    if (p_ == e_) return fail("EOF while parsing a string");
                    if (*p_++ != 'u') return fail("unexpected end of hex escape");
                    std::uint32_t lo = 0;
                    if (!hex4(lo)) return false;
                    if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                }
                if (out) append_utf8(*out, cp);
                break;
            }
            default: return fail("invalid escape");
        }
    }
    if (!utf8_ok) return fail("invalid unicode code point");
    return true;
}

bool JsonText::parse_key(std::string_view& out) {
    // Plain keys are viewed in place; keys with escapes are decoded into scratch.
    const char* s = p_ + 1;
    const char* q = s;
    unsigned char seen = 0;  // the high bit tells a key that is not plain ASCII
    for (; q < e_; ++q) {
        const auto c = static_cast<unsigned char>(*q);
        if (c == '"' || c == '\\' || c < 0x20) break;
        seen |= c;
    }
    if (q < e_ && *q == '"') {
        std::string_view v(s, static_cast<std::size_t>(q - s));
        if (seen < 0x80 || valid_utf8(v)) {
            p_ = q + 1;
            out = v;
            return true;
        }
    }
    key_.clear();
    if (!parse_string_into(&key_)) return false;
    out = key_;
    return true;
}

int JsonText::seq_next(bool& first) {
    const int c = peek_ws();
    if (c == -1) return fail_peek("EOF while parsing a list"), -1;
    if (c == ']') return 0;
    if (first) {
        first = false;
        return 1;
    }
    if (c == ',') {
        ++p_;
        const int d = peek_ws();
        if (d == ']') return fail_peek("trailing comma"), -1;
        if (d == -1) return fail_peek("EOF while parsing a value"), -1;
        return 1;
    }
    return fail_peek("expected `,` or `]`"), -1;
}

bool JsonText::seq_end() {
    const int c = peek_ws();
    if (c == ']') {
        ++p_;
        leave();
        return true;
    }
    if (c == ',') {
        ++p_;
        return peek_ws() == ']' ? fail_peek("trailing comma") : fail_peek("trailing characters");
    }
    if (c == -1) return fail_peek("EOF while parsing a list");
    return fail_peek("trailing characters");
}

int JsonText::obj_next(bool& first, std::string_view& key) {
    int c = peek_ws();
    if (c == '}') return 0;
    if (c == -1) return fail_peek("EOF while parsing an object"), -1;
    if (c == ',' && !first) {
        ++p_;
        c = peek_ws();
    } else if (first) {
        first = false;
    } else {
        return fail_peek("expected `,` or `}`"), -1;
    }
    if (c == '"') {
        if (!parse_key(key)) return -1;
        if (pack_ && !describing_ && key == "$buffer") return fail("buffer description outside a number list"), -1;
        return 1;
    }
    if (c == '}') return fail_peek("trailing comma"), -1;
    if (c == -1) return fail_peek("EOF while parsing a value"), -1;
    return fail_peek("key must be a string"), -1;
}

bool JsonText::obj_colon() {
    const int c = peek_ws();
    if (c == ':') {
        ++p_;
        return true;
    }
    if (c == -1) return fail_peek("EOF while parsing an object");
    return fail_peek("expected `:`");
}

bool JsonText::obj_end() {
    const int c = peek_ws();
    if (c == '}') {
        ++p_;
        leave();
        return true;
    }
    if (c == ',') return fail_peek("trailing comma");
    if (c == -1) return fail_peek("EOF while parsing an object");
    return fail_peek("trailing characters");
}

bool JsonText::end_of_document() {
    if (peek_ws() != -1) return fail_peek("trailing characters");
    return true;
}

bool JsonText::invalid_type(const Expect& exp) {
    switch (peek()) {
        case Peek::End: return fail_peek("EOF while parsing a value");
        case Peek::Null:
            ++p_;
            if (!parse_ident("ull")) return false;
            return fail(invalid_type_text("null", exp));
        case Peek::Bool: {
            const bool t = *p_++ == 't';
            if (!parse_ident(t ? "rue" : "alse")) return false;
            return fail(invalid_type_text(t ? "boolean `true`" : "boolean `false`", exp));
        }
        case Peek::Number: {
            JsonNumber n;
            if (!parse_number(n)) return false;
            return fail(invalid_type_text(describe_number(n), exp));
        }
        case Peek::String: {
            std::string s;
            if (!parse_string(s)) return false;
            return fail(invalid_type_text(describe_string(s), exp));
        }
        case Peek::Array: return fail(invalid_type_text("sequence", exp));
        case Peek::Object: return fail(invalid_type_text("map", exp));
        case Peek::Other: break;
    }
    return fail_peek("expected value");
}

bool JsonText::same_as_tree(std::size_t start) {
    const std::string_view seen = text().substr(start, index() - start);
    if (seen.find("$buffer") == std::string_view::npos && seen.find("\\u") == std::string_view::npos) return true;
    return fail("buffer description or escape in a value read whole");
}

bool JsonText::skip_value() {
    const std::size_t start = index();
    if (!skip_value_at()) return false;
    return !pack_ || same_as_tree(start);
}

bool JsonText::skip_value_at() {
    // Iterative, one bit per open level (1 = object) and no depth limit: a skipped value is
    // never built, so its depth costs nothing but the bit.
    std::size_t level = 0;
    auto push = [&](bool obj) {
        const std::size_t word = level / 64;
        if (word == skip_levels_.size()) skip_levels_.push_back(0);
        const std::uint64_t bit = std::uint64_t{1} << (level % 64);
        skip_levels_[word] = obj ? skip_levels_[word] | bit : skip_levels_[word] & ~bit;
        ++level;
    };
    auto top_is_object = [&] { return (skip_levels_[(level - 1) / 64] >> ((level - 1) % 64)) & 1; };
    for (;;) {
        // A value.
        const int c = peek_ws();
        switch (c) {
            case -1: return fail_peek("EOF while parsing a value");
            case 'n': ++p_; if (!parse_ident("ull")) return false; break;
            case 't': ++p_; if (!parse_ident("rue")) return false; break;
            case 'f': ++p_; if (!parse_ident("alse")) return false; break;
            case '"':
                if (!parse_string_into(nullptr)) return false;
                break;
            case '[':
            case '{': {
                // The tree of a pack header holds every value within the nesting limit.
                if (pack_ && std::int64_t(level) >= std::int64_t(depth_)) return fail_peek("recursion limit exceeded");
                ++p_;
                const bool obj = c == '{';
                const int d = peek_ws();
                if (d == (obj ? '}' : ']')) {
                    ++p_;
                    break;
                }
                if (d == -1) return fail_peek(obj ? "EOF while parsing an object" : "EOF while parsing a list");
                if (obj) {
                    if (d != '"') return fail_peek("key must be a string");
                    std::string_view k;
                    if (!parse_key(k) || !obj_colon()) return false;
                }
                push(obj);
                continue;  // the first element or member value
            }
            default:
                if (c == '-' || is_digit(static_cast<char>(c))) {
                    // Syntax only: a skipped number is never out of range.
                    JsonNumber n;
                    if (!parse_number(n)) {
                        if (pack_ || err_.rfind("number out of range", 0) != 0) return false;
                        err_.clear();
                    }
                    break;
                }
                return fail_peek("expected value");
        }
        // After a value: close levels or go to the next element.
        for (;;) {
            if (level == 0) return true;
            const bool obj = top_is_object();
            const int d = peek_ws();
            if (d == ',') {
                ++p_;
                if (obj) {
                    const int k = peek_ws();
                    if (k == '}') return fail_peek("trailing comma");
                    if (k == -1) return fail_peek("EOF while parsing a value");
                    if (k != '"') return fail_peek("key must be a string");
                    std::string_view key;
                    if (!parse_key(key) || !obj_colon()) return false;
                } else {
                    const int k = peek_ws();
                    if (k == ']') return fail_peek("trailing comma");
                    if (k == -1) return fail_peek("EOF while parsing a value");
                }
                break;
            }
            if (d == (obj ? '}' : ']')) {
                ++p_;
                --level;
                continue;
            }
            if (d == -1) return fail_peek(obj ? "EOF while parsing an object" : "EOF while parsing a list");
            return fail_peek(obj ? "expected `,` or `}`" : "expected `,` or `]`");
        }
    }
}

bool JsonText::parse_value(core::Json& out) {
    peek_ws();
    const std::size_t start = index();
    if (!parse_value_at(out)) return false;
    return !pack_ || same_as_tree(start);
}

bool JsonText::parse_value_at(core::Json& out) {
    switch (peek()) {
        case Peek::End: return fail_peek("EOF while parsing a value");
        case Peek::Null:
            ++p_;
            out = nullptr;
            return parse_ident("ull");
        case Peek::Bool: {
            const bool t = *p_++ == 't';
            out = t;
            return parse_ident(t ? "rue" : "alse");
        }
        case Peek::Number: {
            JsonNumber n;
            if (!parse_number(n)) return false;
            if (n.kind == JsonNumber::U64) out = n.u;
            else if (n.kind == JsonNumber::I64) out = n.i;
            else out = n.f;
            return true;
        }
        case Peek::String: {
            std::string s;
            if (!parse_string(s)) return false;
            out = std::move(s);
            return true;
        }
        case Peek::Array: {
            if (!enter()) return false;
            ++p_;
            out = core::Json::array();
            bool first = true;
            for (;;) {
                const int r = seq_next(first);
                if (r < 0) return false;
                if (r == 0) break;
                core::Json v;
                if (!parse_value_at(v)) return false;
                out.push_back(std::move(v));
            }
            return seq_end();
        }
        case Peek::Object: {
            if (!enter()) return false;
            ++p_;
            out = core::Json::object();
            bool first = true;
            std::string_view key;
            for (;;) {
                const int r = obj_next(first, key);
                if (r < 0) return false;
                if (r == 0) break;
                std::string k(key);
                if (!obj_colon()) return false;
                core::Json v;
                if (!parse_value_at(v)) return false;
                out[std::move(k)] = std::move(v);  // a later equal key replaces the earlier value
            }
            return obj_end();
        }
        case Peek::Other: break;
    }
    return fail_peek("expected value");
}

Result<core::Json> parse_json_value(std::string_view text) {
    JsonText r(text);
    core::Json v;
    if (!r.parse_value(v) || !r.end_of_document()) return fail(r.take_error());
    return v;
}

}  // namespace dv::data
