#include "engine/compose/rewrite.h"

#include <fmt/format.h>

#include "engine/compose/merge_keys.h"
#include "engine/compose/yaml_writer.h"

namespace kv::engine {
namespace {

YamlEntry* find_entry(YamlValue& mapping, std::string_view key)
{
    for (YamlEntry& entry : mapping.entries) {
        const std::string* text = yaml_text(entry.key);
        if (text && *text == key)
            return &entry;
    }
    return nullptr;
}

void set_image(YamlValue& service, const std::string& tag)
{
    if (YamlEntry* image = find_entry(service, "image")) {
        image->value = yaml_string(tag);
        return;
    }
    YamlValue key;
    key.kind = YamlValue::Kind::Scalar;
    key.text = "image";
    service.entries.push_back({std::move(key), yaml_string(tag)});
}

// Removal by swapping: the last entry takes the place of the removed one.
void remove_build(YamlValue& service)
{
    YamlEntry* build = find_entry(service, "build");
    if (!build)
        return;
    if (build != &service.entries.back())
        *build = std::move(service.entries.back());
    service.entries.pop_back();
}

YamlValue text_key(std::string_view key)
{
    YamlValue value;
    value.kind = YamlValue::Kind::Scalar;
    value.text = key;
    return value;
}

// The mapping under the key as the mapping holds it itself; nullptr for anything else. One that
// only a merge entry gives is first copied in as the mapping's own entry, which compose reads
// in place of the merged one.
YamlValue* own_mapping(YamlValue& mapping, std::string_view key)
{
    if (YamlEntry* entry = find_entry(mapping, key))
        return entry->value.kind == YamlValue::Kind::Mapping ? &entry->value : nullptr;
    YamlValue merged = merged_mapping(mapping);
    YamlValue* inherited = yaml_lookup(merged, key);
    if (!inherited || inherited->kind != YamlValue::Kind::Mapping)
        return nullptr;
    mapping.entries.push_back({text_key(key), std::move(*inherited)});
    return &mapping.entries.back().value;
}

// Without "!reset" a build that a merge entry gives can only be taken away with the merge:
// compose reads it when the service has no build of its own, and again once its own is removed.
bool merge_gives_build(const YamlValue& service)
{
    YamlValue inherited;
    inherited.kind = YamlValue::Kind::Mapping;
    for (const YamlEntry& entry : service.entries) {
        if (is_merge_key(entry.key))
            inherited.entries.push_back(entry);
    }
    return yaml_lookup(merged_mapping(inherited), "build") != nullptr;
}

}

void point_services_at_images(YamlValue& root, std::span<const VersionedImage> images)
{
    if (images.empty() || root.kind != YamlValue::Kind::Mapping)
        return;
    YamlValue* services = own_mapping(root, "services");
    if (!services)
        return;
    for (const VersionedImage& image : images) {
        YamlValue* service = own_mapping(*services, image.service);
        if (!service)
            continue;
        if (merge_gives_build(*service))
            *service = merged_mapping(*service);
        set_image(*service, image.tag);
        remove_build(*service);
    }
}

Result<std::string> rewrite_compose(std::string_view compose_text,
    std::span<const VersionedImage> images)
{
    auto root = parse_yaml_value(compose_text);
    if (!root)
        return fail(fmt::format("compose 파싱 실패: {}", root.error()));
    point_services_at_images(*root, images);
    auto text = write_yaml_value(*root);
    if (!text)
        return fail(fmt::format("compose 직렬화 실패: {}", text.error()));
    return text;
}

}
