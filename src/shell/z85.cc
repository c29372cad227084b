/*
 * Encodes bytes as Z85 text, turning each big-endian group of four bytes into five characters from
 * the 85-symbol alphabet. A byte count that is not a multiple of four gives an empty string.
 */
#include "shell/z85.h"

namespace kv::shell {

namespace {
constexpr char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const uint8_t> bytes)
{
    if (bytes.size() % 4 != 0) {
        return {};
    }
    std::string text;
    text.reserve(bytes.size() / 4 * 5);
    for (size_t at = 0; at < bytes.size(); at += 4) {
        uint32_t value = (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
        char group[5];
        // The loop fills the group from the last slot backwards, so the most significant base-85
        // digit comes first. Five digits always hold the value because 85^5 is greater than 2^32.
        for (int digit = 4; digit >= 0; --digit) {
            group[digit] = alphabet[value % 85];
            value /= 85;
        }
        text.append(group, 5);
    }
    return text;
}
}
