/*
 * Trims Unicode white space by decoding UTF-8 forward from the start, then backward from the end,
 * without crossing the start already found.
 */
#include "base/trim.h"

#include "base/utf8.h"

namespace kv::base {

bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

std::string_view trim_view(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = decode_utf8(text.substr(begin));
        if (!decoded || !is_unicode_space(decoded->code_point))
            break;
        begin += decoded->length;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        // Steps back over continuation bytes to the start of the last sequence, never past begin.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto decoded = decode_utf8(text.substr(start));
        // The sequence must end exactly at end, otherwise the bytes are invalid and trimming
        // stops. U+3000 (E3 80 80) steps back two bytes, decodes as length 3 and is removed.
        if (!decoded || start + decoded->length != end || !is_unicode_space(decoded->code_point))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string trim(std::string_view text)
{
    return std::string(trim_view(text));
}

}
