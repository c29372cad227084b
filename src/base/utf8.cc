/*
 * Decodes and encodes UTF-8 under Unicode's well-formedness rules. fitting_length is the shared
 * core: it takes the expected length from the lead byte and counts how many following bytes fit,
 * checking the second byte against second_byte_range. decode_utf8 accepts a sequence only when
 * that count equals the full length. utf8_ill_formed_length reports the partial count, and
 * is_valid_utf8 walks the text sequence by sequence. append_utf8 encodes without checking its
 * input.
 */
#include "base/utf8.h"

namespace kv::base {

namespace {

// The range the second byte of a sequence may take after its lead: narrower than 0x80..0xBF
// exactly where the lead alone would allow an overlong form, a surrogate or a code point past
// U+10FFFF.
struct SecondByteRange {
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
};

SecondByteRange second_byte_range(unsigned char lead)
{
    switch (lead) {
    // After E0, a second byte of 80..9F would encode a value below U+0800 in three bytes; E0 A0 80
    // is U+0800, the first allowed.
    case 0xE0:
        return {0xA0, 0xBF};
    // After ED, A0..BF would encode the surrogates U+D800..U+DFFF.
    case 0xED:
        return {0x80, 0x9F};
    // After F0, 80..8F would be an overlong form of a value below U+10000.
    case 0xF0:
        return {0x90, 0xBF};
    // After F4, 90 and above would go past U+10FFFF.
    case 0xF4:
        return {0x80, 0x8F};
    default:
        return {};
    }
}

// How many bytes from the start fit the sequence the lead announces (0 for a bad lead).
size_t fitting_length(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    auto lead = static_cast<unsigned char>(bytes[0]);
    size_t length = utf8_lead_length(lead);
    if (length == 0)
        return 0;
    SecondByteRange second = second_byte_range(lead);
    size_t good = 1;
    // Stopping at the end of bytes lets a cut-short sequence report less than its length:
    // "\xE2\x82" gives 2 where 3 are needed.
    while (good < length && good < bytes.size()) {
        auto byte = static_cast<unsigned char>(bytes[good]);
        bool fits = good == 1 ? byte >= second.low && byte <= second.high : byte >= 0x80 && byte <= 0xBF;
        if (!fits)
            break;
        ++good;
    }
    return good;
}

}

size_t utf8_lead_length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

std::optional<Utf8Sequence> decode_utf8(std::string_view bytes)
{
    size_t good = fitting_length(bytes);
    // Reading bytes[0] is fine here, because empty input already gave 0.
    if (good == 0 || good != utf8_lead_length(static_cast<unsigned char>(bytes[0])))
        return std::nullopt;
    auto lead = static_cast<unsigned char>(bytes[0]);
    // The mask keeps the lead's payload bits: 0x7F >> 2 is 0x1F for two-byte leads. So C3 A9
    // decodes to (0x03 << 6) | 0x29 = 0xE9.
    char32_t code_point = good == 1 ? lead : lead & (0x7F >> good);
    for (size_t i = 1; i < good; ++i)
        code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    return Utf8Sequence{code_point, good};
}

size_t utf8_sequence_length(std::string_view bytes)
{
    auto sequence = decode_utf8(bytes);
    return sequence ? sequence->length : 0;
}

size_t utf8_ill_formed_length(std::string_view bytes)
{
    size_t good = fitting_length(bytes);
    // Returning at least 1 means a lossy decoder always moves forward, even on a bad lead.
    return good == 0 ? 1 : good;
}

bool is_valid_utf8(std::string_view bytes)
{
    size_t position = 0;
    while (position < bytes.size()) {
        size_t length = utf8_sequence_length(bytes.substr(position));
        if (length == 0)
            return false;
        position += length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t code_point)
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

}
