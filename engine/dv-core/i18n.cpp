#include "dv-core/i18n.hpp"

#include "dv-core/embed.hpp"
#include "dv-core/json_read.hpp"
#include "dv-core/utf8.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

namespace dv::core {

namespace {

constexpr std::string_view kBuiltinPrefix = "texts/";

struct Shared {
    std::shared_mutex mutex;
    I18nState state = init_i18n_state();
};

Shared& shared() {
    static Shared s;
    return s;
}

std::atomic<std::uint32_t> g_generation{0};

const TextTable& builtin() {
    static const TextTable table = builtin_text_table();
    return table;
}

// Digits only, optionally after one plus sign, fitting the type.
template <class T>
std::optional<T> parse_count(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    T value{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

bool equals_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// A floating-point literal: sign, digits with fraction and exponent, or inf, infinity, nan.
std::optional<double> parse_float_literal(std::string_view s) {
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (equals_nocase(body, "inf") || equals_nocase(body, "infinity")) {
        return negative ? -INFINITY : INFINITY;
    }
    if (equals_nocase(body, "nan")) return std::nan("");
    std::size_t i = 0;
    std::size_t digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        const std::size_t exp_start = i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
        if (i == exp_start) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    const std::string text(s);
    return std::strtod(text.c_str(), nullptr);
}

std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // At most 309 integer digits, the sign and the point, then the decimals.
    std::string out(static_cast<std::size_t>(decimals) + 320, '\0');
    const auto [end, ec] = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, decimals);
    out.resize(ec == std::errc() ? static_cast<std::size_t>(end - out.data()) : 0);
    return out;
}

std::size_t scalar_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) utf8_next(s, i);
    return n;
}

void apply_spec(std::string& out, std::string_view arg, std::string_view spec) {
    if (spec.size() >= 1 && spec.front() == '.') {
        const auto n = parse_count<std::uint32_t>(spec.substr(1));
        const auto v = n && *n <= 65535 ? parse_float_literal(arg) : std::nullopt;
        if (v) {
            out += fixed(*v, static_cast<int>(*n));
            return;
        }
    } else if (spec.size() >= 2 && spec.front() == '0') {
        const auto w = parse_count<std::uint32_t>(spec.substr(1));
        if (w && *w <= 65535) {
            const std::size_t chars = scalar_count(arg);
            if (chars < *w) out.append(*w - chars, '0');
        }
    }
    out += arg;
}

}  // namespace

I18nState init_i18n_state() { return I18nState{}; }

TextTable parse_text_table(std::string_view json_text) {
    TextTable table;
    const auto doc = parse_json(json_text);
    if (!doc || !doc->is_object()) return table;
    for (const auto& [key, value] : doc->items()) {
        if (value.is_string()) table.insert_or_assign(key, value.get<std::string>());
    }
    return table;
}

TextTable builtin_text_table() {
    TextTable table;
    for (const auto& file : embedded_files()) {
        if (!std::string_view(file.path).starts_with(kBuiltinPrefix)) continue;
        for (auto& [key, text] : parse_text_table(file.text())) table.insert_or_assign(key, std::move(text));
    }
    return table;
}

bool i18n_apply_message(std::string_view message) {
    const auto doc = parse_json(message);
    if (!doc) return false;
    Shared& s = shared();
    std::unique_lock lock(s.mutex);
    if (s.state.poisoned) return false;
    try {
        g_generation.fetch_add(1, std::memory_order_acq_rel);
        if (auto v = read_text(*doc, "lang")) s.state.language = std::move(*v);
        if (auto v = read_text(*doc, "voiceLang")) s.state.voice_language = std::move(*v);
        if (auto v = read_text(*doc, "subtitles")) s.state.subtitles = std::move(*v);
        TextTable table;
        if (const Json* t = member(*doc, "table"); t != nullptr && t->is_object()) {
            for (const auto& [key, value] : t->items()) {
                if (value.is_string()) table.insert_or_assign(key, value.get<std::string>());
            }
        }
        s.state.table = std::move(table);
    } catch (...) {
        s.state.poisoned = true;
        throw;
    }
    return true;
}

std::optional<std::string> i18n_lookup(std::string_view key) {
    {
        Shared& s = shared();
        std::shared_lock lock(s.mutex);
        if (!s.state.poisoned && !s.state.table.empty()) {
            if (const auto it = s.state.table.find(std::string(key)); it != s.state.table.end()) return it->second;
        }
    }
    const TextTable& table = builtin();
    if (const auto it = table.find(std::string(key)); it != table.end()) return it->second;
    return std::nullopt;
}

std::string i18n_text(std::string_view key) {
    auto text = i18n_lookup(key);
    return text ? std::move(*text) : std::string(key);
}

std::string i18n_text_or_key(std::string_view key) { return i18n_text(key); }

std::string current_language() {
    Shared& s = shared();
    std::shared_lock lock(s.mutex);
    return s.state.poisoned ? std::string("nl") : s.state.language;
}

bool subtitles_on() {
    Shared& s = shared();
    std::shared_lock lock(s.mutex);
    return !s.state.poisoned && s.state.subtitles == "on";
}

std::uint32_t i18n_generation() { return g_generation.load(std::memory_order_acquire); }

std::string i18n_format(std::string_view templ, const std::vector<std::string>& positional, const NamedArgs& named) {
    std::string out;
    out.reserve(templ.size());
    std::size_t implicit = 0;
    std::size_t pos = 0;
    while (pos < templ.size()) {
        const std::size_t open = templ.find('{', pos);
        if (open == std::string_view::npos) break;
        out += templ.substr(pos, open - pos);
        const std::size_t close = templ.find('}', open + 1);
        if (close == std::string_view::npos) {
            pos = open;
            break;
        }
        const std::string_view body = templ.substr(open + 1, close - open - 1);
        const std::size_t colon = body.find(':');
        const std::string_view name = body.substr(0, colon);
        const std::string_view spec = colon == std::string_view::npos ? std::string_view() : body.substr(colon + 1);

        const std::string* arg = nullptr;
        if (name.empty()) {
            if (implicit < positional.size()) arg = &positional[implicit];
            ++implicit;
        } else if (const auto index = parse_count<std::uint64_t>(name)) {
            if (*index < positional.size()) arg = &positional[*index];
        } else {
            for (const auto& [n, v] : named) {
                if (n == name) {
                    arg = &v;
                    break;
                }
            }
        }
        if (arg == nullptr) {
            out += '{';
            out += name;
            out += '}';
        } else {
            apply_spec(out, *arg, spec);
        }
        pos = close + 1;
    }
    if (pos < templ.size()) out += templ.substr(pos);
    return out;
}

std::string i18n_format_key_positional(std::string_view key, const std::vector<std::string>& positional) {
    return i18n_format(i18n_text(key), positional, {});
}

std::string i18n_format_key(std::string_view key, const NamedArgs& named) {
    return i18n_format(i18n_text(key), {}, named);
}

}  // namespace dv::core
