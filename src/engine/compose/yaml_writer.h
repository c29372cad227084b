#pragma once

#include <string>

#include "engine/compose/yaml_value.h"

namespace kv::engine {

// Writes the tree as YAML text that reads back as the same tree: block style, no line-width
// limit, non-ASCII text as it is. Quoted scalars stay quoted, plain ones plain, tags are written
// in their short form, and multi-line strings become literal blocks where a literal block gives
// back exactly the same text (double-quoted with escapes otherwise). The text ends with a line
// feed. The error is the writer's message.
Result<std::string> write_yaml_value(const YamlValue& value);
}
