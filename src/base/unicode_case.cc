#include "base/unicode_case.h"

#include <locale.h>
#include <optional>
#include <wctype.h>

namespace kv::base {
namespace {

struct Decoded {
    char32_t code_point;
    size_t length;
};

// Decodes the code point at the start of bytes; nothing when it is not well-formed UTF-8.
std::optional<Decoded> decode(std::string_view bytes)
{
    if (bytes.empty())
        return std::nullopt;
    auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return Decoded{lead, 1};
    size_t length;
    char32_t code_point;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (bytes.size() < length)
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        auto continuation = static_cast<unsigned char>(bytes[i]);
        if ((continuation & 0xC0) != 0x80)
            return std::nullopt;
        code_point = (code_point << 6) | (continuation & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return std::nullopt;
    return Decoded{code_point, length};
}

void encode(char32_t code_point, std::string& out)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// The C.UTF-8 locale carries the Unicode case tables whatever the process locale is.
locale_t unicode_locale()
{
    static locale_t const locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t simple_lowercase(char32_t code_point)
{
    if (code_point < 0x80)
        return (code_point >= 'A' && code_point <= 'Z') ? code_point + 32 : code_point;
    locale_t locale = unicode_locale();
    if (!locale)
        return code_point;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(code_point), locale));
}

bool is_letter(char32_t code_point)
{
    locale_t locale = unicode_locale();
    return locale && iswalpha_l(static_cast<wint_t>(code_point), locale);
}

constexpr char32_t capital_sigma = 0x03A3;
constexpr char32_t final_sigma = 0x03C2;
constexpr char32_t capital_i_with_dot = 0x0130;
constexpr char32_t combining_dot_above = 0x0307;

}

std::string unicode_lowercase(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::optional<char32_t> previous;
    size_t position = 0;
    while (position < text.size()) {
        auto decoded = decode(text.substr(position));
        if (!decoded) {
            out += text[position++];
            previous.reset();
            continue;
        }
        char32_t code_point = decoded->code_point;
        position += decoded->length;
        if (code_point == capital_i_with_dot) {
            out += 'i';
            encode(combining_dot_above, out);
        } else if (code_point == capital_sigma && previous && is_letter(*previous)) {
            auto next = decode(text.substr(position));
            encode(next && is_letter(next->code_point) ? simple_lowercase(code_point) : final_sigma, out);
        } else {
            encode(simple_lowercase(code_point), out);
        }
        previous = code_point;
    }
    return out;
}

size_t utf8_sequence_length(std::string_view bytes)
{
    auto decoded = decode(bytes);
    return decoded ? decoded->length : 0;
}

bool is_valid_utf8(std::string_view bytes)
{
    size_t position = 0;
    while (position < bytes.size()) {
        auto decoded = decode(bytes.substr(position));
        if (!decoded)
            return false;
        position += decoded->length;
    }
    return true;
}

}
