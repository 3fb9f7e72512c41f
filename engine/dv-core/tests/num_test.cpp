#include "dv-core/num.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dv {
namespace {

TEST(SaturatingCast, FloatToInteger) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(saturating_cast<std::int32_t>(std::nan("")), 0);
    EXPECT_EQ(saturating_cast<std::uint32_t>(-1.5), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.9), 4294967295u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(1e20), 4294967295u);
    EXPECT_EQ(saturating_cast<std::int32_t>(-inf), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.0f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.99f), 255);
    EXPECT_EQ(saturating_cast<std::int16_t>(-3.9), -3);
}

TEST(SaturatingCast, IntegerToInteger) {
    EXPECT_EQ(saturating_cast<std::uint8_t>(300), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(-4), 0);
    EXPECT_EQ(saturating_cast<std::int8_t>(std::uint64_t{200}), 127);
    EXPECT_EQ(saturating_cast<std::uint16_t>(std::int64_t{65535}), 65535);
}

TEST(CheckedArithmetic, SaturatesAndDetectsOverflow) {
    EXPECT_EQ(sat_add<std::uint16_t>(65530, 10), 65535);
    EXPECT_EQ(sat_add<std::uint32_t>(1, 2), 3u);
    EXPECT_EQ(sat_sub<std::uint32_t>(1, 2), 0u);
    EXPECT_EQ(checked_add(~0ull, 1), std::nullopt);
    EXPECT_EQ(checked_mul(1ull << 32, 1ull << 32), std::nullopt);
    EXPECT_EQ(checked_mul(1ull << 31, 1ull << 32), 1ull << 63);
}

}  // namespace
}  // namespace dv
