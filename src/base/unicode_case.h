#pragma once

#include <string>
#include <string_view>

namespace kv::base {

// Unicode lower-casing of UTF-8 text: the simple case mapping of every code point, plus the two
// context rules that matter for names (U+0130 becomes "i" and a combining dot; a capital sigma
// that ends a word becomes the final sigma). Bytes that are not valid UTF-8 pass through as they
// are. Thread-safe.
std::string unicode_lowercase(std::string_view text);

}
