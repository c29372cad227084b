#pragma once

#include <string>
#include <string_view>

namespace kv::engine {

// One image that a deployment built and sends to the server.
struct VersionedImage {
    std::string service; // the compose service it belongs to
    std::string image;   // the local reference the build left it under
    std::string tag;     // the reference it gets on the server: versioned_tag of image
};

// The repository part of an image reference (a view of it): the text before the last colon,
// unless there is no colon or the text after it holds a slash (a registry port), in which
// case the whole reference.
std::string_view image_repository(std::string_view image);

// "{repository}:kestravine-{version}", the repository being image_repository of the image.
std::string versioned_tag(std::string_view image, std::string_view version);

}
