#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/compose/versioned_image.h"
#include "engine/compose/yaml_value.h"

namespace kv::engine {

// Points each listed service of the compose tree at its versioned image: "image" is set to the
// tag (in its place, or appended), then "build" is removed by moving the mapping's last entry
// into its place. Tags are looked through; a root, "services" or service that is not a
// mapping, and a service the file does not have, are passed over. Merge keys are read as
// compose reads them: a "services" or a service that only a merge entry gives is first
// appended as an entry of its own, and a service to which a merge entry gives a build (also
// one it overrides) has its merge entries applied (merged_mapping) first, so that compose
// reads no build and only the versioned image for it. Other services stay as they are.
void point_services_at_images(YamlValue& root, std::span<const VersionedImage> images);

// The compose text a deployment uploads: parsed, changed as above and written back by the
// YAML writer (also when nothing changed). The error is the whole message:
// "compose 파싱 실패: {}" or "compose 직렬화 실패: {}".
Result<std::string> rewrite_compose(std::string_view compose_text,
    std::span<const VersionedImage> images);
}
