#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace kv::base {

// Digits without leading zeros ("0" for zero); hexadecimal in lower case without "0x".
std::string u128_decimal(u128 value);
std::string u128_hex(u128 value);

// Reads a run of decimal digits; nothing when it is empty, holds another byte or overflows.
std::optional<u128> parse_u128_decimal(std::string_view digits);

}
