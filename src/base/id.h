#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace kv::base {

// A new record identifier: prefix, "-", the wall-clock nanoseconds in hexadecimal, "-", and a
// process-wide counter (starting at 0) in hexadecimal. Thread-safe: the counter is one atomic
// fetch-and-add, so concurrent calls never share a value.
std::string new_id(std::string_view prefix);

// The text of an identifier from its pieces.
std::string format_id(std::string_view prefix, u128 nanos, uint64_t counter);

}
