#include "base/trim.h"

#include <optional>

namespace kv::base {

bool is_unicode_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
        || c == 0x205F || c == 0x3000;
}

namespace {

struct Decoded {
    char32_t code_point;
    size_t length;
};

// Decodes the UTF-8 sequence that starts at text[at]; nothing when it is malformed.
std::optional<Decoded> decode_at(std::string_view text, size_t at)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size())
        return std::nullopt;
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return std::nullopt;
        code_point = (code_point << 6) | (byte(at + i) & 0x3F);
    }
    return Decoded{code_point, length};
}

}

std::string_view trim_view(std::string_view text)
{
    size_t begin = 0;
    while (begin < text.size()) {
        auto decoded = decode_at(text, begin);
        if (!decoded || !is_unicode_space(decoded->code_point))
            break;
        begin += decoded->length;
    }
    size_t end = text.size();
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto decoded = decode_at(text, start);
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
