#include "dv-data/typed_read.hpp"

#include <cmath>

namespace dv::data {

std::string describe_node(const core::Json& v) {
    switch (v.type()) {
        case core::Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case core::Json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case core::Json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case core::Json::value_t::number_float: return "floating point `" + format_float(v.get<double>()) + "`";
        case core::Json::value_t::string: return describe_string(v.get_ref<const std::string&>());
        case core::Json::value_t::array: return "sequence";
        case core::Json::value_t::object: return "map";
        default: return "null";
    }
}

bool NodeIn::number(JsonNumber& n, const Expect& e) const {
    switch (v->type()) {
        case core::Json::value_t::number_unsigned:
            n.kind = JsonNumber::U64;
            n.u = v->get<std::uint64_t>();
            return true;
        case core::Json::value_t::number_integer: {
            const auto i = v->get<std::int64_t>();
            if (i >= 0) {
                n.kind = JsonNumber::U64;
                n.u = static_cast<std::uint64_t>(i);
            } else {
                n.kind = JsonNumber::I64;
                n.i = i;
            }
            return true;
        }
        case core::Json::value_t::number_float:
            n.kind = JsonNumber::F64;
            n.f = v->get<double>();
            return true;
        default: return invalid_type(e);
    }
}

bool json_depth_within(const core::Json& v, int levels) {
    if (!v.is_structured()) return true;
    if (levels <= 0) return false;
    for (const auto& e : v)
        if (!json_depth_within(e, levels - 1)) return false;
    return true;
}

std::optional<std::uint32_t> lenient_size(const JsonNumber& n) {
    switch (n.kind) {
        case JsonNumber::U64: return static_cast<std::uint32_t>(n.u);
        case JsonNumber::I64:
            if (n.i < 0) return std::nullopt;
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n.i));
        case JsonNumber::F64:
            if (!(n.f >= 0.0) || !std::isfinite(n.f)) return std::nullopt;
            // The whole part is exact in a double, and so is its remainder by 2^32.
            return static_cast<std::uint32_t>(std::fmod(std::trunc(n.f), 4294967296.0));
    }
    return std::nullopt;
}

std::optional<std::uint32_t> read_lenient_size(const core::Json& v) {
    std::string err;
    std::optional<std::uint32_t> out;
    (void)LenientSizeKind::read(NodeIn{&v, &err}, out);
    return out;
}

std::string unresolved_typed_array(std::uint64_t index) {
    return "unresolved typed array reference " + std::to_string(index);
}

}  // namespace dv::data
