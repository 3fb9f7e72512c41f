#pragma once
// Reader errors without their position, so that one table of expected texts serves every test.
#include "dv-core/result.hpp"

#include <string>

namespace dv::data {

inline std::string bare(std::string e) {
    const auto at = e.rfind(" at line ");
    return at == std::string::npos ? e : e.substr(0, at);
}

template <class T>
std::string error_of(const Result<T>& r) {
    return r ? std::string("ok") : bare(r.error());
}

}  // namespace dv::data
