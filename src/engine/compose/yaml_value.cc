/*
 * Gives scalars their meaning under the YAML core schema and offers lookups over parsed trees.
 * yaml_scalar_type decides in order: the null kind, then a core tag, then quoting, then how the
 * plain text resolves (null words, booleans, integers, floats, and otherwise a string). yaml_text
 * and the lookups build on it, so only keys and values that mean strings match a text, and
 * yaml_string makes quoted scalars that always read back as strings.
 */
#include "engine/compose/yaml_value.h"

#include <utility>

namespace kv::engine {
namespace {

constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

bool is_digits(std::string_view text, std::string_view digits)
{
    return !text.empty() && text.find_first_not_of(digits) == std::string_view::npos;
}

bool is_core_integer(std::string_view text)
{
    // Hex and octal forms take no sign, so "+0x1F" fails, and a bare "0x" fails because is_digits
    // refuses empty text. Otherwise one sign may precede decimal digits, as in "-42".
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
    // For "1.5e3" the exponent digits "3" pass, then the mantissa "1.5" splits into "1" and "5".
    // ".5" and "1." are also accepted, but "." and "e5" are not, because their digit parts are
    // empty.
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
    // Integers are tried first; plain digits would pass the float check too, so both give Number.
    if (is_core_integer(text) || is_core_float(text))
        return YamlScalarType::Number;
    return YamlScalarType::String;
}

}

YamlScalarType yaml_scalar_type(const YamlValue& value)
{
    if (value.kind == YamlValue::Kind::Null)
        return YamlScalarType::Null;
    // A core tag with any other name falls through to quoting and plain resolution, and so does a
    // tag of the user's own.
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
    // A Null node answers Null even when tagged, but a quoted scalar is a string even when its
    // text reads "null".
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
    // Only keys that mean strings match: plain true or 1 never matches "true" or "1", while quoted
    // "1" does. The first matching entry wins.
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
    // The cast only gives back the mutability of the caller's own non-const mapping.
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
    // Style is compared as well, so a quoted "1" and a plain 1 are unequal.
    return left.kind == right.kind && left.tag == right.tag && left.text == right.text && left.style == right.style
        && left.items == right.items && left.entries == right.entries;
}

bool operator==(const YamlEntry& left, const YamlEntry& right)
{
    return left.key == right.key && left.value == right.value;
}

}
