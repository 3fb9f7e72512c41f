#pragma once
// Any declared record as a JSON value (every field, in declaration order, under its key), so tests
// can compare two reads of the same data whole. Non-finite numbers dump as null.
#include "dv-data/typed_read.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace dv::testkit {

template <class T>
core::Json record_json(const T& v);

namespace detail {
template <class T>
struct Dump {
    static core::Json of(const T& v) {
        if constexpr (data::Declared<T>) {
            core::Json out = core::Json::object();
            std::apply([&](const auto&... f) { ((out[std::string(f.key)] = record_json(v.*(f.member))), ...); },
                       data::RecordDecl<T>::fields);
            if constexpr (data::KeepsExtra<T>)
                for (const auto& [k, x] : v.*(data::RecordDecl<T>::extra)) out["extra:" + k] = x;
            return out;
        } else {
            return core::Json(v);
        }
    }
};
template <class T>
struct Dump<std::optional<T>> {
    static core::Json of(const std::optional<T>& v) { return v ? record_json(*v) : core::Json(); }
};
template <class T>
struct Dump<std::vector<T>> {
    static core::Json of(const std::vector<T>& v) {
        core::Json out = core::Json::array();
        for (const auto& e : v) out.push_back(record_json(e));
        return out;
    }
};
template <class T, std::size_t N>
struct Dump<std::array<T, N>> {
    static core::Json of(const std::array<T, N>& v) {
        core::Json out = core::Json::array();
        for (const auto& e : v) out.push_back(record_json(e));
        return out;
    }
};
template <class T>
struct Dump<std::map<std::string, T>> {
    static core::Json of(const std::map<std::string, T>& v) {
        core::Json out = core::Json::object();
        for (const auto& [k, e] : v) out[k] = record_json(e);
        return out;
    }
};
template <class... T>
struct Dump<std::tuple<T...>> {
    static core::Json of(const std::tuple<T...>& v) {
        core::Json out = core::Json::array();
        std::apply([&](const auto&... e) { (out.push_back(record_json(e)), ...); }, v);
        return out;
    }
};
}  // namespace detail

template <class T>
core::Json record_json(const T& v) {
    return detail::Dump<T>::of(v);
}

// The dump as text, where NaN and an absent value both read "null".
template <class T>
std::string record_text(const T& v) {
    return record_json(v).dump();
}

}  // namespace dv::testkit
