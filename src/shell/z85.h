#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kv::shell {

// Z85 text of bytes whose count is a multiple of 4: each group of 4 bytes, read big-endian,
// becomes 5 characters. Returns an empty text for any other count.
std::string z85_encode(std::span<const uint8_t> bytes);

}
