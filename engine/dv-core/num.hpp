#pragma once
// Numeric conversions the engine's arithmetic relies on: float-to-integer saturates and maps NaN
// to 0, narrow counters saturate instead of wrapping, and sizes read from content use checked
// 64-bit arithmetic.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace dv {

template <std::integral To, class From>
    requires std::is_arithmetic_v<From>
constexpr To saturating_cast(From v) {
    using L = std::numeric_limits<To>;
    if constexpr (std::is_floating_point_v<From>) {
        if (v != v) return 0;
        // min and max+1 of every integer type are powers of two, so these bounds are exact.
        if (v >= static_cast<From>(L::max())) return L::max();
        if (v <= static_cast<From>(L::min())) return L::min();
        return static_cast<To>(v);
    } else {
        if (std::cmp_greater(v, L::max())) return L::max();
        if (std::cmp_less(v, L::min())) return L::min();
        return static_cast<To>(v);
    }
}

template <std::unsigned_integral T>
constexpr T sat_add(T a, T b) {
    T r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<T>::max() : r;
}

template <std::unsigned_integral T>
constexpr T sat_sub(T a, T b) {
    return a > b ? T(a - b) : T(0);
}

constexpr std::optional<std::uint64_t> checked_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

constexpr std::optional<std::uint64_t> checked_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// round(v * 10^n) / 10^n with halves away from zero: how every figure "to n decimals" is made.
double round_dp(double v, int decimals);

}  // namespace dv
