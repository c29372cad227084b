/*
 * Joins the repository that image_repository gives for an image with a prefixed version tag.
 */
#include "engine/versioned_image.h"

#include <fmt/format.h>

#include "engine/image_versions.h"

namespace kv::engine {

std::string versioned_tag(std::string_view image, std::string_view version)
{
    return fmt::format("{}:kestravine-{}", image_repository(image), version);
}

}
