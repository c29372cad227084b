#include "engine/compose/rewrite.h"

#include <fmt/format.h>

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

}

void point_services_at_images(YamlValue& root, std::span<const VersionedImage> images)
{
    YamlValue* services = yaml_lookup(root, "services");
    if (!services || services->kind != YamlValue::Kind::Mapping)
        return;
    for (const VersionedImage& image : images) {
        YamlValue* service = yaml_lookup(*services, image.service);
        if (!service || service->kind != YamlValue::Kind::Mapping)
            continue;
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
