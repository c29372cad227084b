/*
 * Serves the page's embedded files. It looks up a request path in the asset list,
 * Brotli-decompresses the stored bytes and picks a MIME type from the path's ending.
 */
#include "shell/page_assets.h"

#include <algorithm>
#include <brotli/decode.h>

namespace kv::shell {

namespace {

struct MimeType {
    std::string_view extension;
    std::string_view type;
};

// Matched in this order against the path's ending; the first entry that matches wins.
constexpr MimeType mime_types[] = {
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".json", "application/json"},
    {".txt", "text/plain"},
};
}

std::string_view mime_type_for(std::string_view path)
{
    for (const MimeType& mime : mime_types) {
        if (path.ends_with(mime.extension))
            return mime.type;
    }
    // Any path with none of the listed endings is served as raw bytes.
    return "application/octet-stream";
}

std::optional<ServedAsset> find_page_asset(std::span<const EmbeddedAsset> assets,
    std::string_view path)
{
    // After the empty path and "/" are mapped here, the MIME type below also comes from
    // "/index.html", which gives text/html.
    if (path.empty() || path == "/")
        path = "/index.html";
    auto found = std::ranges::find(assets, path, &EmbeddedAsset::path);
    if (found == assets.end())
        return std::nullopt;
    // The buffer is sized to the recorded length. The decoder writes the produced length back into
    // size, and a stream that fails or gives a different length yields nothing.
    std::string bytes(found->size, '\0');
    size_t size = bytes.size();
    if (BrotliDecoderDecompress(found->compressed.size(), found->compressed.data(), &size,
            reinterpret_cast<uint8_t*>(bytes.data()))
            != BROTLI_DECODER_RESULT_SUCCESS
        || size != found->size) {
        return std::nullopt;
    }
    return ServedAsset{mime_type_for(path), std::move(bytes)};
}
}
