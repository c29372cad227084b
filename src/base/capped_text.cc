/*
 * Shortens text to a byte limit without splitting a UTF-8 sequence. capped_text keeps a head and a
 * tail around a marker, and shortened_value keeps a head followed by the full size.
 * utf8_without_cut_end trims the head back and utf8_without_cut_start trims the tail forward, so
 * each piece ends and starts on a sequence boundary. Each piece may therefore be a few bytes
 * shorter than its share of the limit.
 */
#include "base/capped_text.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace kv::base {

namespace {

bool is_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}

std::string_view utf8_without_cut_end(std::string_view bytes)
{
    size_t lead = bytes.size();
    // Steps back over at most three trailing continuation bytes to the byte that should lead the
    // last sequence.
    while (lead > 0 && bytes.size() - lead < 3 && is_continuation(bytes[lead - 1]))
        --lead;
    // Every byte is a continuation, so there is no lead byte to judge the cut by and the bytes are
    // kept as they are.
    if (lead == 0)
        return bytes;
    const size_t start = lead - 1;
    // If utf8_lead_length gives 3 for the lead but only 2 bytes run from it to the end, 3 > 2, so
    // the head ends just before that lead.
    if (utf8_lead_length(static_cast<unsigned char>(bytes[start])) > bytes.size() - start)
        return bytes.substr(0, start);
    return bytes;
}

std::string_view utf8_head(std::string_view bytes, size_t limit)
{
    if (bytes.size() <= limit)
        return bytes;
    return utf8_without_cut_end(bytes.substr(0, limit));
}

std::string_view utf8_without_cut_start(std::string_view bytes)
{
    size_t start = 0;
    // At most three stray continuation bytes are skipped, which is the most one sequence can have
    // after its lead.
    while (start < 3 && start < bytes.size() && is_continuation(bytes[start]))
        ++start;
    return bytes.substr(start);
}

std::string_view utf8_tail(std::string_view bytes, size_t limit)
{
    if (bytes.size() <= limit)
        return bytes;
    return utf8_without_cut_start(bytes.substr(bytes.size() - limit));
}

std::string left_out_marker(size_t left_out)
{
    return fmt::format("\n… ({} 바이트 생략) …\n", left_out);
}

std::string capped_text(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    // With a limit of 11, the head gets 5 bytes and the tail 6. The marker's own bytes come on top
    // of the limit.
    const std::string_view head = utf8_head(text, limit / 2);
    const std::string_view tail = utf8_tail(text, limit - limit / 2);
    // The count covers every byte dropped, including those trimmed from the head's end and the
    // tail's start.
    return fmt::format("{}{}{}", head, left_out_marker(text.size() - head.size() - tail.size()), tail);
}

std::string shortened_value(std::string_view value, size_t limit)
{
    if (value.size() <= limit)
        return std::string(value);
    // The size shown is the whole value's, not the number of bytes left out.
    return fmt::format("{}…({} 바이트)", utf8_head(value, limit), value.size());
}

}
