#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kv::base {

// The text itself when it has at most limit bytes; else its head and its tail, about half of
// limit each and cut only between UTF-8 sequences, around the marker
// "\n… ({n} 바이트 생략) …\n" with the number of bytes left out.
std::string capped_text(std::string_view text, size_t limit);

// A value quoted inside a message: itself when it has at most limit bytes, else its first
// bytes up to limit (cut between UTF-8 sequences) then "…({n} 바이트)" with its whole size.
std::string shortened_value(std::string_view value, size_t limit);

// The marker between the head and the tail of a text that lost its middle.
std::string left_out_marker(size_t left_out);

// The bytes without a last UTF-8 sequence that they cut short, and without the continuation
// bytes of a first sequence whose start they lost.
std::string_view utf8_without_cut_end(std::string_view bytes);
std::string_view utf8_without_cut_start(std::string_view bytes);

// The longest start of bytes of at most limit bytes that does not end inside a UTF-8 sequence,
// and the shortest end of at most limit bytes that does not start inside one.
std::string_view utf8_head(std::string_view bytes, size_t limit);
std::string_view utf8_tail(std::string_view bytes, size_t limit);

}
