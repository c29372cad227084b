#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kv::engine {

struct YamlEntry;

// One node of a YAML document. Aliases are expanded when reading, so every node has exactly one
// owner and changing one place of the tree never changes another. Mappings keep document order.
struct YamlValue {
    enum class Kind {
        Null,
        Scalar,
        Sequence,
        Mapping
    };
    // How a scalar was written. A quoted or block scalar is always a string; a plain one means
    // what its text resolves to (number, boolean, string).
    enum class Style {
        Plain,
        Quoted
    };

    Kind kind = Kind::Null;
    // The explicit tag in its resolved form ("tag:yaml.org,2002:str", "!reset"); empty when none.
    std::string tag;
    std::string text;
    Style style = Style::Plain;
    std::vector<YamlValue> items;
    std::vector<YamlEntry> entries;
};

struct YamlEntry {
    YamlValue key;
    YamlValue value;
};

// What a scalar means once tags and quoting are taken into account.
enum class YamlScalarType {
    Null,
    Boolean,
    Number,
    String
};

// Parses text holding at most one YAML document (none gives a null root). The error is the
// reader's message with its position ("... at line L column C"). Refused as well: repeated
// mapping keys, an alias inside the node it names, a text over 4 MiB, nesting deeper than 512
// levels, and a tree (alias expansions and anchored copies included) over 16 MiB, so that the
// work and memory of any input stay bounded.
Result<YamlValue> parse_yaml_value(std::string_view text);

// The meaning of a scalar or null value: the core schema applied to plain text, a string for
// quoted text, the named type for the core tags. Other tags are looked through.
YamlScalarType yaml_scalar_type(const YamlValue& value);

// True when the value carries a tag of the user's own (anything but the core "!!" tags).
bool has_custom_tag(const YamlValue& value);

// The text of a value that means a string, tags looked through; nullptr for anything else.
const std::string* yaml_text(const YamlValue& value);

// The value of the first entry whose key is the text key; nullptr when the value is not a
// mapping or has no such key.
const YamlValue* yaml_lookup(const YamlValue& mapping, std::string_view key);
YamlValue* yaml_lookup(YamlValue& mapping, std::string_view key);

// yaml_text of the value under a text key of a mapping; nullptr when absent or not a string.
const std::string* yaml_text_at(const YamlValue& mapping, std::string_view key);

// A quoted string scalar, which reads back as a string whatever its text.
YamlValue yaml_string(std::string text);

// Structural equality: kind, tag, meaning-bearing style, text and children in order.
bool operator==(const YamlValue& left, const YamlValue& right);
bool operator==(const YamlEntry& left, const YamlEntry& right);

}
