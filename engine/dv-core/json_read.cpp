#include "dv-core/json_read.hpp"

#include "dv-core/num.hpp"

#include <cmath>

namespace dv::core {

namespace {

// nlohmann's parser keeps its own stack, but writing or walking a tree recurses, so depth is
// checked on the raw text before parsing.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text, int depth_limit) {
    if (!nesting_within(text, depth_limit)) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

Result<Json> parse_json_text(std::string_view text, int depth_limit) {
    if (!nesting_within(text, depth_limit)) return fail("recursion limit exceeded");
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

const Json* member(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

std::optional<double> read_number(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    if (m == nullptr || !m->is_number()) return std::nullopt;
    return m->get<double>();
}

double read_f64(const Json& obj, std::string_view key, double fallback) {
    return read_number(obj, key).value_or(fallback);
}

float read_f32(const Json& obj, std::string_view key, float fallback) {
    const auto v = read_number(obj, key);
    return v ? static_cast<float>(*v) : fallback;
}

std::uint32_t read_u32(const Json& obj, std::string_view key, std::uint32_t fallback) {
    const auto v = read_number(obj, key);
    return v ? saturating_cast<std::uint32_t>(*v) : fallback;
}

std::optional<std::string> read_text(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    if (m == nullptr || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::string read_text_or(const Json& obj, std::string_view key, std::string_view fallback) {
    auto v = read_text(obj, key);
    return v ? std::move(*v) : std::string(fallback);
}

bool read_true_only(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    return m != nullptr && m->is_boolean() && m->get<bool>();
}

bool read_false_only(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    return !(m != nullptr && m->is_boolean() && !m->get<bool>());
}

std::string read_json_text(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    return m == nullptr ? std::string("null") : json_text(*m);
}

}  // namespace dv::core
