/*
 * Implements YAML merge keys over the YamlValue tree. flatten is the core: it records the
 * identities of a mapping's own keys, then rebuilds the mapping in order. Each applicable merge
 * entry is replaced by those entries of its resolved source mappings whose keys are not yet seen.
 * merged_mapping works at one level, resolving sources recursively through flatten_top_level.
 * apply_merge_keys rebuilds the whole tree bottom-up, so sources are already flattened and its
 * resolver passes them through.
 */
#include "engine/compose/merge_keys.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kv::engine {
namespace {

using KeyIdentity = std::pair<YamlScalarType, std::string>;
// Gives a merge source, which it may move from, with its own merge entries applied.
using SourceResolver = std::function<YamlValue(YamlValue&&)>;

// Scalar keys are the same key when they mean the same; other keys never collide.
std::optional<KeyIdentity> key_identity(const YamlValue& key)
{
    // Mappings or sequences used as keys get no identity, so they are always kept, even when equal
    // to another key.
    if (key.kind != YamlValue::Kind::Null && key.kind != YamlValue::Kind::Scalar)
        return std::nullopt;
    YamlScalarType type = yaml_scalar_type(key);
    // The type is part of the identity, so keys with the same text stay distinct when
    // yaml_scalar_type types them differently. All null keys share one identity whatever their
    // text.
    return KeyIdentity{type, type == YamlScalarType::Null ? std::string() : key.text};
}

// A merge entry's value names a mapping or a list of mappings; anything else merges nothing.
bool names_mappings(const YamlValue& value)
{
    if (value.kind == YamlValue::Kind::Mapping)
        return true;
    if (value.kind != YamlValue::Kind::Sequence)
        return false;
    // An empty sequence passes all_of, so "<<: []" counts as a merge: the entry is removed and
    // adds nothing.
    return std::all_of(value.items.begin(), value.items.end(),
        [](const YamlValue& item) { return item.kind == YamlValue::Kind::Mapping; });
}

bool is_applied_merge(const YamlEntry& entry)
{
    return is_merge_key(entry.key) && names_mappings(entry.value);
}

std::vector<YamlValue> take_sources(YamlValue&& value)
{
    if (value.kind == YamlValue::Kind::Sequence)
        return std::move(value.items);
    std::vector<YamlValue> sources;
    sources.push_back(std::move(value));
    return sources;
}

// Moves the entries, so that merges nested level under level cost no more than the tree.
YamlValue flatten(YamlValue&& mapping, const SourceResolver& resolve)
{
    if (!has_merge_entry(mapping))
        return std::move(mapping);
    // Own keys are all recorded before any source is read, so an own key written after the merge
    // entry still beats an inherited one.
    std::set<KeyIdentity> seen;
    for (const YamlEntry& entry : mapping.entries) {
        if (!is_applied_merge(entry)) {
            if (auto identity = key_identity(entry.key))
                seen.insert(std::move(*identity));
        }
    }
    YamlValue merged;
    merged.kind = YamlValue::Kind::Mapping;
    merged.tag = std::move(mapping.tag);
    for (YamlEntry& entry : mapping.entries) {
        if (!is_applied_merge(entry)) {
            merged.entries.push_back(std::move(entry));
            continue;
        }
        for (YamlValue& source : take_sources(std::move(entry.value))) {
            YamlValue resolved = resolve(std::move(source));
            for (YamlEntry& inherited : resolved.entries) {
                auto identity = key_identity(inherited.key);
                // insert returns false for a key already present, which drops the entry. Because
                // inherited keys are inserted too, earlier sources win over later ones.
                if (!identity || seen.insert(std::move(*identity)).second)
                    merged.entries.push_back(std::move(inherited));
            }
        }
    }
    return merged;
}

YamlValue flatten_top_level(YamlValue&& mapping)
{
    // Passing itself as the resolver applies each source's own merges before its entries are
    // taken, however long the chain of merges. Values under the keys stay unflattened.
    return flatten(std::move(mapping), flatten_top_level);
}

}

bool is_merge_key(const YamlValue& key)
{
    if (key.kind != YamlValue::Kind::Scalar || key.text != "<<")
        return false;
    if (key.tag == "tag:yaml.org,2002:merge")
        return true;
    return key.tag.empty() && key.style == YamlValue::Style::Plain;
}

bool has_merge_entry(const YamlValue& mapping)
{
    if (mapping.kind != YamlValue::Kind::Mapping)
        return false;
    for (const YamlEntry& entry : mapping.entries) {
        if (is_applied_merge(entry))
            return true;
    }
    return false;
}

YamlValue merged_mapping(const YamlValue& mapping)
{
    // The copy lets flatten move out of the entries without touching the caller's mapping.
    return flatten_top_level(YamlValue(mapping));
}

YamlValue apply_merge_keys(const YamlValue& value)
{
    YamlValue applied;
    applied.kind = value.kind;
    applied.tag = value.tag;
    applied.text = value.text;
    applied.style = value.style;
    applied.items.reserve(value.items.size());
    for (const YamlValue& item : value.items)
        applied.items.push_back(apply_merge_keys(item));
    applied.entries.reserve(value.entries.size());
    for (const YamlEntry& entry : value.entries)
        applied.entries.push_back({apply_merge_keys(entry.key), apply_merge_keys(entry.value)});
    // The sources are children, so their merges are applied already.
    return flatten(std::move(applied), [](YamlValue&& source) { return std::move(source); });
}

}
