#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kv::shell {

// One file of the page's build output, stored brotli-compressed in the program.
struct EmbeddedAsset {
    std::string_view path; // "/index.html", "/assets/…"
    std::span<const uint8_t> compressed;
    size_t size; // decompressed
};

// Both come from the source file that the build generates from the page's output and the
// window icon.
std::span<const EmbeddedAsset> embedded_page_assets();
std::span<const uint8_t> embedded_window_icon_png();

}
