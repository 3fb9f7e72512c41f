#include "dv-audio/bank_json.hpp"

#include <set>

namespace dv::audio {

namespace {
struct DuplicateKey {
    std::string key;
};
constexpr int kDepthLimit = 64;
}  // namespace

Result<Json> parse_document(std::span<const std::uint8_t> bytes) {
    std::vector<std::set<std::string>> keys;
    bool too_deep = false;
    auto cb = [&](int depth, Json::parse_event_t ev, Json& parsed) {
        if (depth > kDepthLimit) too_deep = true;
        switch (ev) {
        case Json::parse_event_t::object_start: keys.emplace_back(); break;
        case Json::parse_event_t::object_end:
            if (!keys.empty()) keys.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
                throw DuplicateKey{parsed.get<std::string>()};
            }
            break;
        default: break;
        }
        return !too_deep;
    };
    try {
        Json doc = Json::parse(bytes.begin(), bytes.end(), cb, true);
        if (too_deep) return fail("document nests too deeply");
        return doc;
    } catch (const DuplicateKey& d) {
        return fail("duplicate field `" + d.key + "`");
    } catch (const Json::exception& e) {
        return fail(e.what());
    }
}

Result<std::vector<const Json*>> record_fields(const Json& value, std::string_view type,
                                               std::initializer_list<std::string_view> names,
                                               std::initializer_list<bool> required) {
    std::vector<const Json*> out(names.size(), nullptr);
    if (value.is_object()) {
        std::size_t i = 0;
        for (std::string_view n : names) {
            const auto it = value.find(std::string(n));
            if (it != value.end()) out[i] = &*it;
            ++i;
        }
    } else if (value.is_array()) {
        if (value.size() > names.size()) return fail("invalid length " + std::to_string(value.size()) + ", expected " + std::string(type));
        for (std::size_t i = 0; i < value.size(); ++i) out[i] = &value[i];
    } else {
        return fail("invalid type, expected " + std::string(type));
    }
    std::size_t i = 0;
    auto req = required.begin();
    for (std::string_view n : names) {
        if (*req && out[i] == nullptr) return fail("missing field `" + std::string(n) + "`");
        ++i;
        ++req;
    }
    return out;
}

Result<float> read_f32(const Json& v, std::string_view field) {
    if (!v.is_number()) return fail("invalid type for `" + std::string(field) + "`, expected a number");
    return static_cast<float>(v.get<double>());
}

Result<std::uint64_t> read_u64(const Json& v, std::string_view field) {
    if (!v.is_number_unsigned()) return fail("invalid type for `" + std::string(field) + "`, expected an unsigned integer");
    return v.get<std::uint64_t>();
}

Result<std::optional<std::string>> read_opt_string(const Json* v, std::string_view field) {
    if (v == nullptr || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return fail("invalid type for `" + std::string(field) + "`, expected a string");
    return std::optional<std::string>(v->get<std::string>());
}

}  // namespace dv::audio
