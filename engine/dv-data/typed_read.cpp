#include "dv-data/typed_read.hpp"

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

std::string unresolved_typed_array(std::uint64_t index) {
    return "unresolved typed array reference " + std::to_string(index);
}

}  // namespace dv::data
