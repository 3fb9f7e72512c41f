#pragma once
// Failures are values carrying a short English text that names the module or format first
// ("dvb: unknown codec"); nothing in the engine reports failure through exceptions.
#include <expected>
#include <string>
#include <utility>

namespace dv {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> fail(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace dv
