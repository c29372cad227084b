/*
 * Reads a compose file, checks its size and UTF-8, parses its YAML and lists the deployable images
 * of its services, then serialises the result as ComposeInfo JSON. list_compose_images applies
 * merge keys first, so build and image entries inherited through "<<" count too. build_section and
 * default_image_name decide for each service whether it is built and what its image is called.
 * load_compose_by_path wraps analyze_compose for callers that want a result or nothing.
 */
#include "engine/compose/analysis.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "base/file.h"
#include "base/trim.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "engine/compose/merge_keys.h"
#include "engine/compose/project.h"

namespace kv::engine {
namespace {

struct BuildSection {
    std::optional<std::string> context;
    std::optional<std::string> dockerfile;
};

// A build carrying a custom tag counts as no build. A mapping yields its context and dockerfile
// texts. A text is the context alone. Any other kind, such as a sequence, also yields nothing, so
// the service is treated as image-only.
std::optional<BuildSection> build_section(const YamlValue& service)
{
    const YamlValue* build = yaml_lookup(service, "build");
    if (!build || has_custom_tag(*build))
        return std::nullopt;
    if (build->kind == YamlValue::Kind::Mapping) {
        BuildSection section;
        if (const std::string* context = yaml_text_at(*build, "context"))
            section.context = *context;
        if (const std::string* dockerfile = yaml_text_at(*build, "dockerfile"))
            section.dockerfile = *dockerfile;
        return section;
    }
    if (const std::string* context = yaml_text(*build))
        return BuildSection{*context, std::nullopt};
    return std::nullopt;
}

// What compose names the image it builds for the run's project.
std::string default_image_name(std::string_view compose_path, std::string_view service)
{
    // For the path "proj/My App/compose.yml" and the service "Web", the project name is "myapp",
    // so the result is "myapp-web:latest".
    return base::unicode_lowercase(fmt::format("{}-{}:latest", compose_project_name(compose_path), service));
}

}

const json::Table<ComposeInfo>& json_table(json::Tag<ComposeInfo>)
{
    static const json::Table<ComposeInfo> table{"ComposeInfo",
        {
            json::field<&ComposeInfo::path>("path"),
            json::field<&ComposeInfo::content>("content"),
            json::field<&ComposeInfo::images>("images"),
        }};
    return table;
}

std::vector<records::ImageInfo> list_compose_images(const YamlValue& document, std::string_view compose_path)
{
    std::vector<records::ImageInfo> images;
    YamlValue root = apply_merge_keys(document);
    const YamlValue* services = yaml_lookup(root, "services");
    if (!services || services->kind != YamlValue::Kind::Mapping)
        return images;
    for (const YamlEntry& entry : services->entries) {
        const std::string* name = yaml_text(entry.key);
        // Services whose key is not text, or is an empty text, never appear.
        if (!name || name->empty())
            continue;
        std::optional<BuildSection> build = build_section(entry.value);
        const std::string* image = yaml_text_at(entry.value, "image");
        if (!build) {
            if (image)
                images.push_back({*name, *image, false, std::nullopt, std::nullopt});
            continue;
        }
        // A built service defaults its context to "." and leaves dockerfile absent when none is
        // given. The third field is true here and false for image-only services.
        images.push_back({*name, image ? *image : default_image_name(compose_path, *name), true,
            build->context.value_or("."), build->dockerfile});
    }
    return images;
}

Result<ComposeInfo> analyze_compose(std::string_view path)
{
    auto bytes = base::read_whole_file(std::string(path), compose_file_limit, path);
    if (!bytes)
        return fail(fmt::format("compose 파일 읽기 실패: {}", bytes.error()));
    // UTF-8 is checked before parsing, so a non-UTF-8 file fails as a read error, not as a parse
    // error.
    if (!base::is_valid_utf8(*bytes))
        return fail(std::string("compose 파일 읽기 실패: stream did not contain valid UTF-8"));
    auto root = parse_yaml_value(*bytes);
    if (!root)
        return fail(fmt::format("compose 파싱 실패: {}", root.error()));
    std::vector<records::ImageInfo> images = list_compose_images(*root, path);
    return ComposeInfo{std::string(path), std::move(*bytes), std::move(images)};
}

std::optional<ComposeInfo> load_compose_by_path(std::string_view path)
{
    if (base::trim_view(path).empty())
        return std::nullopt;
    struct stat metadata {};
    // A path with an embedded NUL cannot reach stat as a C string, so it is refused before the
    // call. A failing stat also means there is nothing to show.
    if (path.find('\0') != std::string_view::npos || ::stat(std::string(path).c_str(), &metadata) != 0)
        return std::nullopt;
    auto info = analyze_compose(path);
    if (!info)
        return std::nullopt;
    return std::move(*info);
}

std::string write_compose_info(const ComposeInfo& info)
{
    return json::write_compact(info);
}

}
