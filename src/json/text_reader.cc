/*
 * Implements a strict pull reader over JSON text. A cursor walks the bytes and tracks line and
 * column for error texts. Each read method first calls peek to skip white space and check that a
 * value follows, then consumes it. Arrays and objects push a Level on entry, and its first flag
 * decides whether a comma must come before the next element or key. Strings are decoded as they
 * are read: escapes and surrogate pairs become UTF-8, and raw multi-byte sequences are checked
 * before they are copied.
 */
#include "json/text_reader.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace kv::json {

namespace {

// Counts the open arrays and objects in levels_, so push_level refuses to open a 129th.
constexpr size_t max_depth = 128;

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

}

TextReader::TextReader(std::string_view text)
    : text_(text)
{
}

void TextReader::advance()
{
    if (text_[position_] == '\n') {
        ++line_;
        column_ = 0;
    } else {
        ++column_;
    }
    ++position_;
}

// Only these four bytes are skipped; any other byte, a form feed for example, is left for the
// caller to reject.
void TextReader::skip_white_space()
{
    while (!at_end() && (current() == ' ' || current() == '\t' || current() == '\n' || current() == '\r'))
        advance();
}

std::string TextReader::locate(std::string message) const
{
    return fmt::format("{} at line {} column {}", message, line_, column_);
}

std::unexpected<std::string> TextReader::error(std::string_view message) const
{
    return std::unexpected(locate(std::string(message)));
}

std::unexpected<std::string> TextReader::error_at_current(std::string_view message)
{
    if (!at_end())
        advance();
    return error(message);
}

Status TextReader::expect(char wanted, std::string_view at_eof, std::string_view otherwise)
{
    skip_white_space();
    if (at_end())
        return error(at_eof);
    // wanted is cast so it compares the same way as current(), which yields unsigned bytes.
    if (current() != static_cast<unsigned char>(wanted))
        return error_at_current(otherwise);
    advance();
    return {};
}

// Call after the value has been read completely; any byte other than white space is then reported
// at its own position.
Status TextReader::finish()
{
    skip_white_space();
    if (!at_end())
        return error_at_current("trailing characters");
    return {};
}

Result<Kind> TextReader::peek()
{
    skip_white_space();
    if (at_end())
        return error("EOF while parsing a value");
    // Classifies by the first byte only; the literal or number is checked later by the read that
    // consumes it, so "nul" still counts as Null here.
    switch (current()) {
    case 'n':
        return Kind::Null;
    case 't':
    case 'f':
        return Kind::Boolean;
    case '"':
        return Kind::String;
    case '[':
        return Kind::Array;
    case '{':
        return Kind::Object;
    default:
        if (current() == '-' || is_digit(current()))
            return Kind::Number;
        return error_at_current("expected value");
    }
}

// A mismatching byte gives "expected ident" at that byte; running out of text gives the EOF text.
Status TextReader::literal(std::string_view word)
{
    for (char expected : word) {
        if (at_end())
            return error("EOF while parsing a value");
        if (current() != static_cast<unsigned char>(expected))
            return error_at_current("expected ident");
        advance();
    }
    return {};
}

Status TextReader::null()
{
    // peek skips leading white space and fails at the end of the text, so literal begins on the
    // value's first byte.
    TRY(peek());
    return literal("null");
}

Result<bool> TextReader::boolean()
{
    TRY(peek());
    // Any first byte other than 't' is checked against "false".
    bool value = current() == 't';
    TRY(literal(value ? "true" : "false"));
    return value;
}

Result<std::string> TextReader::number()
{
    TRY(peek());
    size_t start = position_;
    // At least one digit is required, so "1." and "-" both fail.
    auto digits = [&]() -> Status {
        if (at_end())
            return error("EOF while parsing a value");
        if (!is_digit(current()))
            return error_at_current("invalid number");
        while (!at_end() && is_digit(current()))
            advance();
        return {};
    };
    if (current() == '-')
        advance();
    // A leading zero stands alone as the integer part: in "012" the number ends after "0", and
    // "12" is left unread for whatever reads next.
    if (!at_end() && current() == '0') {
        advance();
    } else {
        TRY(digits());
    }
    if (!at_end() && current() == '.') {
        advance();
        TRY(digits());
    }
    if (!at_end() && (current() == 'e' || current() == 'E')) {
        advance();
        if (!at_end() && (current() == '+' || current() == '-'))
            advance();
        TRY(digits());
    }
    // The slice from start keeps the text exactly as written, so "-1.5e+3" comes back as that
    // string.
    return std::string(text_.substr(start, position_ - start));
}

// Exactly four hex digits of either case, most significant first: "00e9" gives 233.
Result<uint32_t> TextReader::read_hex4()
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (at_end())
            return error("EOF while parsing a string");
        unsigned char c = current();
        uint32_t digit;
        if (is_digit(c))
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return error_at_current("invalid escape");
        value = value * 16 + digit;
        advance();
    }
    return value;
}

Status TextReader::read_hex_escape(std::string& out)
{
    auto first = TRY(read_hex4());
    uint32_t code_point = first;
    // A trailing surrogate without a leading one before it is refused.
    if (code_point >= 0xDC00 && code_point <= 0xDFFF)
        return error("lone trailing surrogate in hex escape");
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
        if (position_ + 1 >= text_.size() || text_[position_] != '\\' || text_[position_ + 1] != 'u')
            return error("lone leading surrogate in hex escape");
        advance();
        advance();
        auto second = TRY(read_hex4());
        if (second < 0xDC00 || second > 0xDFFF)
            return error("lone leading surrogate in hex escape");
        code_point = 0x10000 + ((code_point - 0xD800) << 10) + (second - 0xDC00);
    }
    base::append_utf8(out, code_point);
    return {};
}

Status TextReader::read_utf8_sequence(std::string& out)
{
    size_t length = base::utf8_lead_length(current());
    if (length < 2)
        return error_at_current("invalid unicode code point");
    // When a sequence is cut off by the end of the text, the cursor moves to the end so the EOF
    // error reports the final position.
    if (position_ + length > text_.size()) {
        while (!at_end())
            advance();
        return error("EOF while parsing a string");
    }
    // The whole sequence is checked by decode_utf8 before it is copied into out unchanged.
    if (!base::decode_utf8(text_.substr(position_, length)))
        return error_at_current("invalid unicode code point");
    out.append(text_.substr(position_, length));
    for (size_t i = 0; i < length; ++i)
        advance();
    return {};
}

Result<std::string> TextReader::string()
{
    TRY(peek());
    // Steps over the opening quote that peek found.
    advance();
    std::string out;
    for (;;) {
        if (at_end())
            return error("EOF while parsing a string");
        unsigned char c = current();
        if (c == '"') {
            advance();
            return out;
        }
        // Raw bytes below 0x20 must be escaped inside a JSON string.
        if (c < 0x20)
            return error_at_current("control character (\\u0000-\\u001F) found while parsing a string");
        if (c >= 0x80) {
            TRY(read_utf8_sequence(out));
            continue;
        }
        // The byte is consumed first, so after a backslash the cursor rests on the escape letter.
        advance();
        if (c != '\\') {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (at_end())
            return error("EOF while parsing a string");
        char escape = static_cast<char>(current());
        advance();
        switch (escape) {
        case '"':
        case '\\':
        case '/':
            out.push_back(escape);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u':
            TRY(read_hex_escape(out));
            break;
        default:
            // An unknown letter such as \x is reported with the position just past the letter.
            return error("invalid escape");
        }
    }
}

Status TextReader::push_level()
{
    // The check runs before the bracket is consumed, so the error points at the bracket that would
    // go too deep.
    if (levels_.size() >= max_depth)
        return error_at_current("recursion limit exceeded");
    advance();
    levels_.push_back({});
    return {};
}

Status TextReader::begin_array()
{
    // peek only confirms that a value follows; push_level steps over the next byte as the bracket
    // without checking it.
    TRY(peek());
    return push_level();
}

Result<bool> TextReader::has_element()
{
    skip_white_space();
    if (at_end())
        return error("EOF while parsing a list");
    // The closing bracket is not consumed; end_array takes it, and asking again keeps answering
    // false.
    if (current() == ']')
        return false;
    Level& level = levels_.back();
    // The first element needs no comma; every later one must come after one, and a comma followed
    // by ']' is a trailing comma.
    if (level.first) {
        level.first = false;
        return true;
    }
    if (current() != ',')
        return error_at_current("expected `,` or `]`");
    advance();
    skip_white_space();
    if (!at_end() && current() == ']')
        return error_at_current("trailing comma");
    return true;
}

Status TextReader::end_array()
{
    // If elements remain, the next byte is not ']' and this fails with "trailing characters". That
    // is how an array longer than a record's fields is refused.
    TRY(expect(']', "EOF while parsing a list", "trailing characters"));
    levels_.pop_back();
    return {};
}

Status TextReader::begin_object()
{
    TRY(peek());
    return push_level();
}

Result<bool> TextReader::next_key(std::string& key)
{
    skip_white_space();
    if (at_end())
        return error("EOF while parsing an object");
    Level& level = levels_.back();
    // Unlike in arrays, the closing brace is consumed here and the level popped, which is why
    // there is no end_object.
    if (current() == '}') {
        advance();
        levels_.pop_back();
        return false;
    }
    // A comma is required before every key except the first: '{"a":1 "b":2}' fails at the quote of
    // "b" with "expected `,` or `}`".
    if (!level.first) {
        if (current() != ',')
            return error_at_current("expected `,` or `}`");
        advance();
        skip_white_space();
        if (at_end())
            return error("EOF while parsing a value");
        if (current() == '}')
            return error_at_current("trailing comma");
    }
    level.first = false;
    if (current() != '"')
        return error_at_current("key must be a string");
    // Keys go through the full string reader, so their escapes are decoded the same way as in
    // values.
    auto name = TRY(string());
    key = std::move(name);
    TRY(expect(':', "EOF while parsing an object", "expected `:`"));
    return true;
}

Status TextReader::skip()
{
    // Skipped arrays and objects still open levels through push_level, so the depth limit also
    // holds here.
    auto kind = TRY(peek());
    switch (kind) {
    case Kind::Null:
        return null();
    case Kind::Boolean:
        TRY(boolean());
        return {};
    case Kind::Number:
        TRY(number());
        return {};
    case Kind::String:
        TRY(string());
        return {};
    case Kind::Array:
        TRY(begin_array());
        for (;;) {
            auto more = TRY(has_element());
            if (!more)
                return end_array();
            TRY(skip());
        }
    case Kind::Object: {
        TRY(begin_object());
        std::string key;
        for (;;) {
            auto more = TRY(next_key(key));
            // next_key has already consumed the '}' and popped the level.
            if (!more)
                return {};
            TRY(skip());
        }
    }
    }
    return {};
}

Result<std::string> TextReader::unexpected()
{
    auto kind = TRY(peek());
    switch (kind) {
    case Kind::Null:
        TRY(null());
        return std::string("null");
    case Kind::Boolean: {
        auto value = TRY(boolean());
        return fmt::format("boolean `{}`", value);
    }
    case Kind::Number: {
        auto text = TRY(number());
        return describe_number(text);
    }
    case Kind::String: {
        auto text = TRY(string());
        return describe_string(text);
    }
    // Arrays and objects are described without being consumed; the cursor stays on the bracket.
    case Kind::Array:
        return std::string("sequence");
    case Kind::Object:
        return std::string("map");
    }
    return std::string();
}

}
