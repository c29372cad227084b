#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/local/byte_source.h"

namespace kv::engine {

// Passes a `docker save` tar stream through unchanged while reading its manifest.json, so
// that the image can be named by the identity that was actually sent: a name can be moved to
// another image meanwhile, the identity cannot.
class ImageIdTap final : public ByteSource {
public:
    explicit ImageIdTap(std::unique_ptr<ByteSource> source);

    Result<size_t> read(std::span<char> buffer) override;

    // "sha256:{hex}" of the first image that the stream's manifest names, once the manifest
    // has passed; nothing before, or when the stream has none (it is not a docker save tar).
    std::optional<std::string> image_id() const;

private:
    void take(std::string_view bytes);
    void end_of_header();

    std::unique_ptr<ByteSource> source_;
    std::string header_; // the tar header being read
    unsigned long long content_left_ = 0;
    unsigned long long padding_left_ = 0;
    bool capturing_ = false; // the content is manifest.json's
    std::string manifest_;
};

// The image id in a docker save manifest: from the first "Config" value, either
// "{hex}.json" or "blobs/sha256/{hex}", 64 lower-case hex digits.
std::optional<std::string> image_id_of_manifest(std::string_view manifest);

}
