#include "engine/compose/yaml_writer.h"

#include <yaml-cpp/yaml.h>

#include "base/utf8.h"

namespace kv::engine {
namespace {

constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

enum class Position {
    Key,
    Value
};

void write_tag(YAML::Emitter& out, const std::string& tag)
{
    if (tag.empty())
        return;
    std::string_view view = tag;
    if (view.starts_with(core_tag_prefix))
        out << YAML::SecondaryTag(std::string(view.substr(core_tag_prefix.size())));
    else if (view.starts_with("!"))
        out << YAML::LocalTag(std::string(view.substr(1)));
    else
        out << YAML::VerbatimTag(tag);
}

bool is_blank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// A literal block with clipped chomping gives back the text only when it ends in exactly one
// line feed, its first line sets the indentation (no leading white space, no blank lines before
// it) and every character is printable.
bool fits_literal_block(std::string_view text)
{
    if (!text.ends_with('\n') || text.ends_with("\n\n") || text.starts_with('\n'))
        return false;
    if (text.front() == ' ' || text.front() == '\t')
        return false;
    for (size_t index = 0; index < text.size(); ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F)
            return false;
        // U+0085, U+2028, U+2029 are line breaks to some readers; U+FEFF is a byte-order mark.
        std::string_view rest = text.substr(index);
        if (rest.starts_with("\xC2\x85") || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")
            || rest.starts_with("\xEF\xBB\xBF"))
            return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && is_blank(line))
            return false;
        start = end + 1;
    }
    return true;
}

// The writer leaves DEL, U+2028 and U+2029 unescaped; YAML readers refuse DEL and YAML 1.1
// readers fold the two separators as line breaks. It escapes them only together with every
// other non-ASCII character of the scalar.
bool needs_ascii_only(std::string_view text)
{
    return text.find('\x7F') != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos
        || text.find("\xE2\x80\xA9") != std::string_view::npos;
}

void write_scalar(YAML::Emitter& out, const YamlValue& value, Position position)
{
    if (needs_ascii_only(value.text)) {
        out << YAML::EscapeNonAscii << YAML::DoubleQuoted << value.text;
        return;
    }
    bool multi_line = value.text.find('\n') != std::string::npos;
    // The line break that ends the last line comes from the line that follows the block (the
    // written text always ends in one), so the block itself is written without it.
    if (multi_line && position == Position::Value && fits_literal_block(value.text))
        out << YAML::Literal << value.text.substr(0, value.text.size() - 1);
    else if (value.style == YamlValue::Style::Quoted || multi_line)
        out << YAML::DoubleQuoted << value.text;
    else
        out << value.text;
}

void write_node(YAML::Emitter& out, const YamlValue& value, Position position)
{
    write_tag(out, value.tag);
    switch (value.kind) {
    case YamlValue::Kind::Null:
        out << YAML::Null;
        break;
    case YamlValue::Kind::Scalar:
        write_scalar(out, value, position);
        break;
    case YamlValue::Kind::Sequence:
        out << YAML::BeginSeq;
        for (const YamlValue& item : value.items)
            write_node(out, item, Position::Value);
        out << YAML::EndSeq;
        break;
    case YamlValue::Kind::Mapping:
        out << YAML::BeginMap;
        for (const YamlEntry& entry : value.entries) {
            out << YAML::Key;
            write_node(out, entry.key, Position::Key);
            out << YAML::Value;
            write_node(out, entry.value, Position::Value);
        }
        out << YAML::EndMap;
        break;
    }
}

}

Result<std::string> write_yaml_value(const YamlValue& value)
{
    YAML::Emitter out;
    out.SetIndent(2);
    out.SetMapFormat(YAML::Block);
    out.SetSeqFormat(YAML::Block);
    out.SetOutputCharset(YAML::EmitNonAscii);
    write_node(out, value, Position::Value);
    if (!out.good())
        return fail(out.GetLastError());
    std::string text = out.c_str();
    if (!base::is_valid_utf8(text))
        return fail(std::string("the written text is not valid UTF-8"));
    text += '\n';
    return text;
}

}
