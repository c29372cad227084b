#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kv::base {

// The one UTF-8 decoder of the project. Well-formed means what Unicode calls it: no overlong
// form, no surrogate, nothing past U+10FFFF, no sequence cut short. Thread-safe.

struct Utf8Sequence {
    char32_t code_point;
    size_t length; // 1 to 4 bytes
};

// The length of the sequence the byte starts, read from the byte alone; 0 for a byte that
// starts none (a continuation byte, 0xC0, 0xC1, 0xF5 to 0xFF).
size_t utf8_lead_length(unsigned char lead);

// The well-formed sequence at the start of bytes; nothing when there is none.
std::optional<Utf8Sequence> decode_utf8(std::string_view bytes);

// The length of the well-formed sequence at the start of bytes; 0 when there is none.
size_t utf8_sequence_length(std::string_view bytes);

// When bytes do not start with a well-formed sequence: how many of them a lossy decoder
// replaces with one U+FFFD (the longest start that could still have begun one, at least 1).
size_t utf8_ill_formed_length(std::string_view bytes);

// True when every byte belongs to a well-formed sequence.
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}
