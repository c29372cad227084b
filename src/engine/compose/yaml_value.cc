#include "engine/compose/yaml_value.h"

#include <fmt/format.h>
#include <set>
#include <utility>
#include <yaml-cpp/yaml.h>

#include "base/utf8.h"

namespace kv::engine {
namespace {

constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";
// Alias expansion can multiply a small file into a huge tree; compose files are far below these.
constexpr size_t max_nodes = 100000;
constexpr size_t max_depth = 512;

std::string position(const YAML::Mark& mark)
{
    return fmt::format(" at line {} column {}", mark.line + 1, mark.column + 1);
}

bool is_digits(std::string_view text, std::string_view digits)
{
    return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
}

bool is_core_integer(std::string_view text)
{
    if (text.starts_with("0x"))
        return is_digits(text.substr(2), "0123456789abcdefABCDEF");
    if (text.starts_with("0o"))
        return is_digits(text.substr(2), "01234567");
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        text.remove_prefix(1);
    return is_digits(text, "0123456789");
}

bool is_core_float(std::string_view text)
{
    if (text == ".nan" || text == ".NaN" || text == ".NAN")
        return true;
    if (!text.empty() && (text[0] == '+' || text[0] == '-'))
        text.remove_prefix(1);
    if (text == ".inf" || text == ".Inf" || text == ".INF")
        return true;
    size_t exponent = text.find_first_of("eE");
    std::string_view mantissa = text.substr(0, exponent);
    if (exponent != std::string_view::npos) {
        std::string_view power = text.substr(exponent + 1);
        if (!power.empty() && (power[0] == '+' || power[0] == '-'))
            power.remove_prefix(1);
        if (!is_digits(power, "0123456789"))
            return false;
    }
    size_t point = mantissa.find('.');
    if (point == std::string_view::npos)
        return is_digits(mantissa, "0123456789");
    std::string_view whole = mantissa.substr(0, point);
    std::string_view fraction = mantissa.substr(point + 1);
    if (whole.empty())
        return is_digits(fraction, "0123456789");
    return is_digits(whole, "0123456789") && (fraction.empty() || is_digits(fraction, "0123456789"));
}

YamlScalarType resolve_plain(std::string_view text)
{
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL")
        return YamlScalarType::Null;
    if (text == "true" || text == "True" || text == "TRUE" || text == "false" || text == "False" || text == "FALSE")
        return YamlScalarType::Boolean;
    if (is_core_integer(text) || is_core_float(text))
        return YamlScalarType::Number;
    return YamlScalarType::String;
}

// What makes two mapping keys the same key: the scalar's meaning and its text.
std::pair<YamlScalarType, std::string> key_identity(const YamlValue& key)
{
    YamlScalarType type = yaml_scalar_type(key);
    return {type, type == YamlScalarType::Null ? std::string() : key.text};
}

// yaml-cpp decodes the escapes \N and \_ of double-quoted scalars into the single bytes 0x85
// and 0xA0 instead of the UTF-8 of U+0085 and U+00A0; put the characters back.
std::string repair_escapes(std::string text)
{
    if (base::is_valid_utf8(text))
        return text;
    std::string repaired;
    for (size_t index = 0; index < text.size();) {
        if (size_t length = base::utf8_sequence_length(std::string_view(text).substr(index))) {
            repaired.append(text, index, length);
            index += length;
            continue;
        }
        auto byte = static_cast<unsigned char>(text[index]);
        if (byte == 0x85 || byte == 0xA0)
            repaired += '\xC2';
        repaired += text[index++];
    }
    return repaired;
}

class Converter {
public:
    std::expected<YamlValue, std::string> convert(const YAML::Node& node)
    {
        if (++m_nodes > max_nodes)
            return std::unexpected(fmt::format("alias expansion gives more than {} nodes{}", max_nodes, position(node.Mark())));
        if (m_path.size() >= max_depth)
            return std::unexpected(fmt::format("nesting deeper than {} levels{}", max_depth, position(node.Mark())));
        for (const YAML::Node& ancestor : m_path) {
            if (ancestor.is(node))
                return std::unexpected(fmt::format("alias refers to its own ancestor{}", position(node.Mark())));
        }

        YamlValue value;
        switch (node.Type()) {
        case YAML::NodeType::Scalar:
            value.kind = YamlValue::Kind::Scalar;
            value.text = repair_escapes(node.Scalar());
            if (node.Tag() == "!")
                value.style = YamlValue::Style::Quoted;
            else if (node.Tag() != "?")
                value.tag = node.Tag();
            return value;
        case YAML::NodeType::Sequence:
        case YAML::NodeType::Map:
            break;
        default:
            return value;
        }

        if (node.Tag() != "?" && node.Tag() != "!")
            value.tag = node.Tag();
        m_path.push_back(node);
        auto filled = node.IsSequence() ? fill_sequence(node, value) : fill_mapping(node, value);
        m_path.pop_back();
        if (!filled)
            return std::unexpected(std::move(filled.error()));
        return value;
    }

private:
    std::expected<void, std::string> fill_sequence(const YAML::Node& node, YamlValue& value)
    {
        value.kind = YamlValue::Kind::Sequence;
        for (const YAML::Node& item : node) {
            auto converted = convert(item);
            if (!converted)
                return std::unexpected(std::move(converted.error()));
            value.items.push_back(std::move(*converted));
        }
        return {};
    }

    std::expected<void, std::string> fill_mapping(const YAML::Node& node, YamlValue& value)
    {
        value.kind = YamlValue::Kind::Mapping;
        std::set<std::pair<YamlScalarType, std::string>> seen;
        for (const auto& pair : node) {
            auto key = convert(pair.first);
            if (!key)
                return std::unexpected(std::move(key.error()));
            if (key->kind == YamlValue::Kind::Null || key->kind == YamlValue::Kind::Scalar) {
                if (!seen.insert(key_identity(*key)).second)
                    return std::unexpected(fmt::format("duplicate key `{}`{}", key->text, position(pair.first.Mark())));
            }
            auto item = convert(pair.second);
            if (!item)
                return std::unexpected(std::move(item.error()));
            value.entries.push_back({std::move(*key), std::move(*item)});
        }
        return {};
    }

    size_t m_nodes = 0;
    std::vector<YAML::Node> m_path;
};

}

std::expected<YamlValue, std::string> parse_yaml_value(std::string_view text)
{
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(std::string(text));
    } catch (const YAML::Exception& error) {
        return std::unexpected(error.msg + position(error.mark));
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    if (documents.empty())
        return YamlValue{};
    if (documents.size() > 1)
        return std::unexpected("more than one YAML document" + position(documents[1].Mark()));
    return Converter().convert(documents.front());
}

YamlScalarType yaml_scalar_type(const YamlValue& value)
{
    if (value.kind == YamlValue::Kind::Null)
        return YamlScalarType::Null;
    if (value.tag.starts_with(core_tag_prefix)) {
        std::string_view name = std::string_view(value.tag).substr(core_tag_prefix.size());
        if (name == "str")
            return YamlScalarType::String;
        if (name == "null")
            return YamlScalarType::Null;
        if (name == "bool")
            return YamlScalarType::Boolean;
        if (name == "int" || name == "float")
            return YamlScalarType::Number;
    }
    if (value.style == YamlValue::Style::Quoted)
        return YamlScalarType::String;
    return resolve_plain(value.text);
}

bool has_custom_tag(const YamlValue& value)
{
    return !value.tag.empty() && !value.tag.starts_with(core_tag_prefix);
}

const std::string* yaml_text(const YamlValue& value)
{
    if (value.kind != YamlValue::Kind::Scalar || yaml_scalar_type(value) != YamlScalarType::String)
        return nullptr;
    return &value.text;
}

const YamlValue* yaml_lookup(const YamlValue& mapping, std::string_view key)
{
    if (mapping.kind != YamlValue::Kind::Mapping)
        return nullptr;
    for (const YamlEntry& entry : mapping.entries) {
        const std::string* text = yaml_text(entry.key);
        if (text && *text == key)
            return &entry.value;
    }
    return nullptr;
}

YamlValue* yaml_lookup(YamlValue& mapping, std::string_view key)
{
    return const_cast<YamlValue*>(yaml_lookup(std::as_const(mapping), key));
}

const std::string* yaml_text_at(const YamlValue& mapping, std::string_view key)
{
    const YamlValue* value = yaml_lookup(mapping, key);
    return value ? yaml_text(*value) : nullptr;
}

YamlValue yaml_string(std::string text)
{
    YamlValue value;
    value.kind = YamlValue::Kind::Scalar;
    value.style = YamlValue::Style::Quoted;
    value.text = std::move(text);
    return value;
}

bool operator==(const YamlValue& left, const YamlValue& right)
{
    return left.kind == right.kind && left.tag == right.tag && left.text == right.text && left.style == right.style
        && left.items == right.items && left.entries == right.entries;
}

bool operator==(const YamlEntry& left, const YamlEntry& right)
{
    return left.key == right.key && left.value == right.value;
}

}
