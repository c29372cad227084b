/*
 * Forwards each read unchanged and feeds the same bytes to a small tar parser that may be split at
 * any read boundary: it gathers 512-byte headers, skips each entry's content and padding, and
 * keeps the content of the first manifest.json it meets. image_id() parses the captured text once
 * it is complete.
 */
#include "engine/local/image_id_tap.h"

#include <algorithm>

namespace kv::engine {

namespace {

constexpr size_t tar_block = 512;
// Caps the captured manifest: manifest_ never grows past 1 MiB.
constexpr size_t manifest_limit = 1 << 20;

// A tar number field: octal digits (space or NUL ended), or base-256 when the first byte has
// its high bit set.
unsigned long long tar_number(std::string_view field)
{
    unsigned long long value = 0;
    // Base-256 form: the bytes after the first are read big-endian.
    if (!field.empty() && (static_cast<unsigned char>(field[0]) & 0x80)) {
        for (size_t index = 1; index < field.size(); ++index)
            value = (value << 8) | static_cast<unsigned char>(field[index]);
        return value;
    }
    // Leading spaces are skipped and the first non-octal character ends the number, so 0000644
    // followed by a NUL gives 420.
    for (char c : field) {
        if (c == ' ' && value == 0)
            continue;
        if (c < '0' || c > '7')
            break;
        value = value * 8 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::string_view c_string(std::string_view field)
{
    // find gives npos when there is no NUL, so the whole field is kept.
    return field.substr(0, std::min(field.find('\0'), field.size()));
}

bool is_hex_id(std::string_view text)
{
    // Exactly 64 characters, lower-case hex only.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}

ImageIdTap::ImageIdTap(std::unique_ptr<ByteSource> source)
    : source_(std::move(source))
{
}

Result<size_t> ImageIdTap::read(std::span<char> buffer)
{
    size_t got = TRY(source_->read(buffer));
    // Only the bytes actually read are parsed; a failed read parses nothing.
    take(std::string_view(buffer.data(), got));
    return got;
}

std::optional<std::string> ImageIdTap::image_id() const
{
    // While capturing, the manifest is still partial, so no id is given yet.
    if (capturing_ || manifest_.empty())
        return std::nullopt;
    return image_id_of_manifest(manifest_);
}

void ImageIdTap::take(std::string_view bytes)
{
    // Each pass consumes bytes for whichever part the parser is in, so an entry split across reads
    // continues on the next call.
    while (!bytes.empty()) {
        if (content_left_ > 0) {
            size_t part = static_cast<size_t>(std::min<unsigned long long>(content_left_, bytes.size()));
            if (capturing_ && manifest_.size() + part <= manifest_limit)
                manifest_.append(bytes.substr(0, part));
            content_left_ -= part;
            bytes.remove_prefix(part);
            // Capturing ends with the manifest's content, which makes image_id() available.
            if (content_left_ == 0)
                capturing_ = false;
            continue;
        }
        if (padding_left_ > 0) {
            size_t part = static_cast<size_t>(std::min<unsigned long long>(padding_left_, bytes.size()));
            padding_left_ -= part;
            bytes.remove_prefix(part);
            continue;
        }
        // Header bytes are collected until a full 512-byte block is held.
        size_t part = std::min(tar_block - header_.size(), bytes.size());
        header_.append(bytes.substr(0, part));
        bytes.remove_prefix(part);
        if (header_.size() == tar_block)
            end_of_header();
    }
}

void ImageIdTap::end_of_header()
{
    std::string_view header(header_);
    std::string_view name = c_string(header.substr(0, 100));
    // The size field is at offset 124, the type flag at 156, and the name in the first 100 bytes.
    unsigned long long size = tar_number(header.substr(124, 12));
    char type = header[156];
    // Only regular files have content to skip; the end-of-archive blocks are all zero.
    bool regular = type == '0' || type == '\0' || type == 'x' || type == 'g' || type == 'L';
    content_left_ = regular ? size : 0;
    // Content is padded to a whole block: a 700-byte file leaves 700 % 512 = 188 bytes in its last
    // block, so 324 bytes of padding follow; a 1024-byte file has none.
    padding_left_ = regular ? (tar_block - size % tar_block) % tar_block : 0;
    bool is_manifest = (name == "manifest.json" || name == "./manifest.json") && (type == '0' || type == '\0');
    // Only the first manifest.json is captured, and an empty one is not.
    if (is_manifest && manifest_.empty() && size > 0)
        capturing_ = true;
    header_.clear();
}

std::optional<std::string> image_id_of_manifest(std::string_view manifest)
{
    // Matches only the compact form, with no space around the colon.
    constexpr std::string_view key = "\"Config\":\"";
    size_t at = manifest.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view value = manifest.substr(at + key.size());
    // The value runs to the next quote, or to the end of the text when there is none.
    value = value.substr(0, std::min(value.find('"'), value.size()));
    // A blobs/sha256/{hex} value keeps the part after the last slash; a {hex}.json value then
    // loses its suffix.
    if (size_t slash = value.rfind('/'); slash != std::string_view::npos)
        value.remove_prefix(slash + 1);
    if (value.ends_with(".json"))
        value.remove_suffix(5);
    if (!is_hex_id(value))
        return std::nullopt;
    return "sha256:" + std::string(value);
}

}
