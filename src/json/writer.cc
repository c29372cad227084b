/*
 * Serialises JSON by appending to the caller's string as calls arrive. levels_ holds one entry per
 * open array or object and records whether it has a member yet. That flag decides the comma and,
 * in Pretty layout, the line break with an indent of two spaces per depth. after_key_ lets the
 * value that follows a key join it without a separator. value replays a whole tree through the
 * same calls.
 */
#include "json/writer.h"

namespace kv::json {

Writer::Writer(std::string& out, Layout layout)
    : out_(out)
    , layout_(layout)
{
}

// Pretty example: {"a":[1]} becomes {, line break, two spaces, "a": [, line break, four spaces, 1,
// line break, two spaces, ], line break, }.
void Writer::begin_member()
{
    Level& level = levels_.back();
    if (!level.empty)
        out_.push_back(',');
    level.empty = false;
    if (layout_ == Layout::Pretty) {
        out_.push_back('\n');
        out_.append(2 * levels_.size(), ' ');
    }
}

void Writer::before_value()
{
    // A value right after a key belongs to that key, so it gets no comma and no line break.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!levels_.empty())
        begin_member();
}

void Writer::open(char bracket)
{
    before_value();
    out_.push_back(bracket);
    levels_.push_back({});
}

void Writer::close(char bracket)
{
    bool empty = levels_.back().empty;
    levels_.pop_back();
    // An empty container closes on the same line, giving [] or {}.
    if (!empty && layout_ == Layout::Pretty) {
        out_.push_back('\n');
        out_.append(2 * levels_.size(), ' ');
    }
    out_.push_back(bracket);
}

void Writer::begin_object()
{
    open('{');
}

void Writer::end_object()
{
    close('}');
}

void Writer::begin_array()
{
    open('[');
}

void Writer::end_array()
{
    close(']');
}

void Writer::key(std::string_view name)
{
    begin_member();
    quoted(name);
    out_.push_back(':');
    if (layout_ == Layout::Pretty)
        out_.push_back(' ');
    after_key_ = true;
}

void Writer::quoted(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out_.push_back('"');
    // Runs of characters that need no escape are copied whole: a log line is one run.
    size_t run = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        auto byte = static_cast<unsigned char>(text[at]);
        // Bytes from 0x20 up, other than quote and backslash, are copied as they are, so UTF-8
        // sequences pass unchanged.
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        // The pending unescaped run [run, at) is flushed before the escape is written.
        out_.append(text.substr(run, at - run));
        run = at + 1;
        switch (byte) {
        case '"':
            out_.append("\\\"");
            break;
        case '\\':
            out_.append("\\\\");
            break;
        case '\b':
            out_.append("\\b");
            break;
        case '\t':
            out_.append("\\t");
            break;
        case '\n':
            out_.append("\\n");
            break;
        case '\f':
            out_.append("\\f");
            break;
        case '\r':
            out_.append("\\r");
            break;
        default:
            out_.append("\\u00");
            out_.push_back(hex[byte >> 4]);
            out_.push_back(hex[byte & 0xF]);
        }
    }
    // This appends the tail after the last escaped byte, or the whole text when nothing was
    // escaped.
    out_.append(text.substr(run));
    out_.push_back('"');
}

void Writer::string(std::string_view text)
{
    before_value();
    quoted(text);
}

void Writer::boolean(bool value)
{
    before_value();
    out_.append(value ? "true" : "false");
}

void Writer::number(std::string_view digits)
{
    before_value();
    out_.append(digits);
}

void Writer::written(std::string_view json_text)
{
    before_value();
    out_.append(json_text);
}

void Writer::null()
{
    before_value();
    out_.append("null");
}

void Writer::value(const Value& tree)
{
    switch (tree.kind) {
    case Kind::Null:
        null();
        break;
    case Kind::Boolean:
        boolean(tree.boolean);
        break;
    case Kind::Number:
        number(tree.text);
        break;
    case Kind::String:
        string(tree.text);
        break;
    case Kind::Array:
        begin_array();
        for (const auto& item : tree.items)
            value(item);
        end_array();
        break;
    case Kind::Object:
        begin_object();
        for (const auto& [name, member] : tree.members) {
            key(name);
            value(member);
        }
        end_object();
        break;
    }
}

}
