/*
 * Tests u128 conversion to decimal and hex text, strict decimal parsing, and agreement between the
 * nanosecond and millisecond wall clocks.
 */
#include "base/u128.h"

#include <gtest/gtest.h>

namespace kv::base {
namespace {

TEST(U128Text, DecimalAndHexOfZeroSmallAndMaximum)
{
    constexpr u128 max = ~u128{0};
    EXPECT_EQ(u128_decimal(0), "0");
    EXPECT_EQ(u128_hex(0), "0");
    EXPECT_EQ(u128_decimal(1734200000123u), "1734200000123");
    EXPECT_EQ(u128_hex(255), "ff");
    EXPECT_EQ(u128_decimal(max), "340282366920938463463374607431768211455");
    EXPECT_EQ(u128_hex(max), "ffffffffffffffffffffffffffffffff");
}

TEST(U128Text, ParsesDecimalAndRejectsOverflowAndOtherBytes)
{
    EXPECT_EQ(parse_u128_decimal("340282366920938463463374607431768211455"), ~u128{0});
    // Leading zeros are accepted.
    EXPECT_EQ(parse_u128_decimal("007"), u128{7});
    // The value one past the maximum is rejected rather than wrapped.
    EXPECT_FALSE(parse_u128_decimal("340282366920938463463374607431768211456"));
    EXPECT_FALSE(parse_u128_decimal(""));
    EXPECT_FALSE(parse_u128_decimal("12a"));
    // Empty text, a non-digit byte and a sign are all rejected.
    EXPECT_FALSE(parse_u128_decimal("-1"));
}

TEST(Clock, MillisAgreeWithNanos)
{
    u128 nanos = unix_nanos();
    u128 millis = unix_millis();
    // The nanosecond reading must be after 1.6e18 ns since the epoch, which shows it counts real
    // Unix time.
    EXPECT_GT(nanos, u128{1'600'000'000'000'000'000ull});
    EXPECT_LE(nanos / 1'000'000, millis);
    // Milliseconds are read after nanoseconds, so the millisecond value is at least the converted
    // nanoseconds and exceeds them by less than a second.
    EXPECT_LT(millis - nanos / 1'000'000, 1000u);
}

}
}
