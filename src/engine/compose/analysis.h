#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/compose/yaml_value.h"
#include "json/fields.h"
#include "records/types.h"

namespace kv::engine {

// What a compose file offers for deployment.
struct ComposeInfo {
    std::string path;    // the path as it was asked for
    std::string content; // the whole file, unchanged
    std::vector<records::ImageInfo> images;
};

const json::Table<ComposeInfo>& json_table(json::Tag<ComposeInfo>);

// The deployable services of a parsed compose tree, read with its merge keys applied, in the
// order of its "services" mapping: every service with a build section (a text, or a mapping;
// a custom-tagged "build" is none), and every service without one that names an image text.
// Services keyed by anything but a non-empty text are skipped. A build service without an
// image text gets "{project}-{service}:latest" lower-cased, the project being
// compose_project_name of compose_path, as compose names the image it builds.
std::vector<records::ImageInfo> list_compose_images(const YamlValue& document, std::string_view compose_path);

// The largest compose file that is read; the YAML reader takes no larger text either.
inline constexpr size_t compose_file_limit = size_t(4) << 20;

// Reads and analyses the compose file. Errors: "compose 파일 읽기 실패: {}" (missing,
// unreadable, not a regular file, larger than compose_file_limit, not UTF-8, a path holding a
// NUL) and "compose 파싱 실패: {}" (the YAML reader's message).
Result<ComposeInfo> analyze_compose(std::string_view path);

// The analysis when there is one to show: nothing for a blank path, a path without readable
// metadata, or any failure of analyze_compose.
std::optional<ComposeInfo> load_compose_by_path(std::string_view path);

// The compact JSON of an analysis: path, content, images (each without absent fields).
std::string write_compose_info(const ComposeInfo& info);

}
