/*
 * Converts 128-bit unsigned values to decimal or lowercase hex text, and parses decimal text back
 * with an overflow check.
 */
#include "base/u128.h"

#include <algorithm>

namespace kv::base {

namespace {

std::string digits_in_base(u128 value, unsigned base)
{
    static constexpr char symbols[] = "0123456789abcdef";
    std::string text;
    // The do-while makes zero give "0". Digits come out least significant first, hence the
    // reverse.
    do {
        text.push_back(symbols[static_cast<unsigned>(value % base)]);
        value /= base;
    } while (value != 0);
    std::reverse(text.begin(), text.end());
    return text;
}

}

std::string u128_decimal(u128 value)
{
    return digits_in_base(value, 10);
}

std::string u128_hex(u128 value)
{
    return digits_in_base(value, 16);
}

std::optional<u128> parse_u128_decimal(std::string_view digits)
{
    // Only digits are accepted: an empty string, a sign or any space gives nullopt, while leading
    // zeros are allowed ("007" gives 7).
    if (digits.empty())
        return std::nullopt;
    constexpr u128 max = ~u128{0};
    u128 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        unsigned digit = static_cast<unsigned>(c - '0');
        // value*10+digit fits exactly when value ≤ (max−digit)/10 under integer division, so
        // overflow is caught before the multiply.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}
