/*
 * Derives an image's server reference: the repository part of the local reference, followed by
 * ":kestravine-" and the version.
 */
#include "engine/compose/versioned_image.h"

#include <fmt/format.h>

namespace kv::engine {

std::string_view image_repository(std::string_view image)
{
    size_t colon = image.rfind(':');
    // For example, "reg:5000/app" keeps its whole text, while "reg:5000/app:1.2" gives
    // "reg:5000/app".
    if (colon == std::string_view::npos || image.substr(colon + 1).find('/') != std::string_view::npos)
        return image;
    return image.substr(0, colon);
}

std::string versioned_tag(std::string_view image, std::string_view version)
{
    return fmt::format("{}:kestravine-{}", image_repository(image), version);
}

}
