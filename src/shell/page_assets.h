#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/embedded_assets.h"

namespace kv::shell {

struct ServedAsset {
    std::string_view mime_type;
    std::string bytes;
};

// The decompressed file at a request path; "/" means "/index.html". Nothing for any path
// that is not embedded, or whose bytes do not decompress to their recorded size.
std::optional<ServedAsset> find_page_asset(std::span<const EmbeddedAsset> assets,
    std::string_view path);

std::string_view mime_type_for(std::string_view path);

}
