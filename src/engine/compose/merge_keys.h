#pragma once

#include "engine/compose/yaml_value.h"

namespace kv::engine {

// True for the key of a YAML merge: a plain "<<", or one tagged "!!merge". A quoted "<<" is
// an ordinary key.
bool is_merge_key(const YamlValue& key);

// True when the mapping has a merge entry that merged_mapping applies.
bool has_merge_entry(const YamlValue& mapping);

// The mapping as compose reads it at this level: every merge entry whose value is a mapping
// or a list of mappings is replaced, in its place, by the entries of those mappings (each
// with its own merge entries applied first) whose keys the mapping does not have. Keys the
// mapping has itself win; of a list, earlier mappings win over later ones. Values under the
// keys are copied as they are, their own merge entries included. A merge entry of any other
// value is kept as an ordinary entry. Anything but a mapping is returned unchanged.
YamlValue merged_mapping(const YamlValue& mapping);

// The tree with merged_mapping applied to every mapping at every level.
YamlValue apply_merge_keys(const YamlValue& value);

}
