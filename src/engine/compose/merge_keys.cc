#include "engine/compose/merge_keys.h"

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kv::engine {
namespace {

using KeyIdentity = std::pair<YamlScalarType, std::string>;
// Gives a merge source with its own merge entries applied.
using SourceResolver = std::function<YamlValue(const YamlValue&)>;

// Scalar keys are the same key when they mean the same; other keys never collide.
std::optional<KeyIdentity> key_identity(const YamlValue& key)
{
    if (key.kind != YamlValue::Kind::Null && key.kind != YamlValue::Kind::Scalar)
        return std::nullopt;
    YamlScalarType type = yaml_scalar_type(key);
    return KeyIdentity{type, type == YamlScalarType::Null ? std::string() : key.text};
}

// The mappings a merge entry's value names, in order; nothing when it names anything else.
std::optional<std::vector<const YamlValue*>> merge_sources(const YamlValue& value)
{
    if (value.kind == YamlValue::Kind::Mapping)
        return std::vector<const YamlValue*>{&value};
    if (value.kind != YamlValue::Kind::Sequence)
        return std::nullopt;
    std::vector<const YamlValue*> sources;
    for (const YamlValue& item : value.items) {
        if (item.kind != YamlValue::Kind::Mapping)
            return std::nullopt;
        sources.push_back(&item);
    }
    return sources;
}

bool is_applied_merge(const YamlEntry& entry)
{
    return is_merge_key(entry.key) && merge_sources(entry.value).has_value();
}

YamlValue flatten(const YamlValue& mapping, const SourceResolver& resolve)
{
    if (mapping.kind != YamlValue::Kind::Mapping || !has_merge_entry(mapping))
        return mapping;
    std::set<KeyIdentity> seen;
    for (const YamlEntry& entry : mapping.entries) {
        if (!is_applied_merge(entry)) {
            if (auto identity = key_identity(entry.key))
                seen.insert(std::move(*identity));
        }
    }
    YamlValue merged;
    merged.kind = YamlValue::Kind::Mapping;
    merged.tag = mapping.tag;
    for (const YamlEntry& entry : mapping.entries) {
        if (!is_applied_merge(entry)) {
            merged.entries.push_back(entry);
            continue;
        }
        std::vector<const YamlValue*> sources = merge_sources(entry.value).value_or(std::vector<const YamlValue*>{});
        for (const YamlValue* source : sources) {
            YamlValue resolved = resolve(*source);
            for (YamlEntry& inherited : resolved.entries) {
                auto identity = key_identity(inherited.key);
                if (!identity || seen.insert(std::move(*identity)).second)
                    merged.entries.push_back(std::move(inherited));
            }
        }
    }
    return merged;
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
    return flatten(mapping, [](const YamlValue& source) { return merged_mapping(source); });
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
    return flatten(applied, [](const YamlValue& source) { return source; });
}

}
