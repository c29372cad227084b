/*
 * Draws 16 bytes from the operating system's random source and encodes them as Z85 text. If the
 * draw fails, it returns the failure with its reason.
 */
#include "shell/invoke_key.h"

#include <array>
#include <cstdint>
#include <fmt/core.h>

#include "base/random_bytes.h"
#include "shell/z85.h"

namespace kv::shell {

Result<std::string> draw_invoke_key()
{
    std::array<uint8_t, 16> bytes{};
    if (auto drawn = base::random_bytes(std::as_writable_bytes(std::span(bytes))); !drawn)
        return fail(fmt::format("failed to draw the invoke key: {}", drawn.error()));
    // Z85 writes five characters for every four bytes, so the 16 bytes become a 20-character key.
    return z85_encode(bytes);
}
}
