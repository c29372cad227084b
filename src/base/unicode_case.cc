/*
 * Lower-cases UTF-8 text one code point at a time: decode_utf8 reads each sequence,
 * simple_lowercase maps it through an ASCII shortcut or the C.UTF-8 locale's towlower_l, and
 * append_utf8 writes the result. The loop keeps the previous decoded code point so a capital sigma
 * can be judged by its neighbours. An undecodable byte is copied raw and clears that memory.
 */
#include "base/unicode_case.h"

#include <locale.h>
#include <optional>
#include <wctype.h>

#include "base/utf8.h"

namespace kv::base {
namespace {

// The C.UTF-8 locale carries the Unicode case tables whatever the process locale is.
locale_t unicode_locale()
{
    // A function-local static, so newlocale runs once and every caller shares the handle; it is
    // null when C.UTF-8 cannot be opened, which both helpers check.
    static locale_t const locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

char32_t simple_lowercase(char32_t code_point)
{
    // ASCII is mapped by hand, so 'A' (65) becomes 'a' (97) even without the locale.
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
        auto decoded = decode_utf8(text.substr(position));
        if (!decoded) {
            out += text[position++];
            // Forgetting the previous code point means a capital sigma right after a bad byte is
            // never taken as word-final.
            previous.reset();
            continue;
        }
        char32_t code_point = decoded->code_point;
        position += decoded->length;
        if (code_point == capital_i_with_dot) {
            out += 'i';
            append_utf8(out, combining_dot_above);
        } else if (code_point == capital_sigma && previous && is_letter(*previous)) {
            auto next = decode_utf8(text.substr(position));
            append_utf8(out, next && is_letter(next->code_point) ? simple_lowercase(code_point) : final_sigma);
        } else {
            append_utf8(out, simple_lowercase(code_point));
        }
        // This is the original code point, not its lowered form; is_letter gives the same answer
        // for either.
        previous = code_point;
    }
    return out;
}

}
