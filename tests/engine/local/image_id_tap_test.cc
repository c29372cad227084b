/*
 * Checks ImageIdTap, a ByteSource wrapper that passes every byte of a tar stream on unchanged
 * while reading the image id from the Config entry of its manifest.json. Tars are built by the tar
 * program from named files, then read through a source that gives pieces of a chosen size, so
 * headers and file bodies split at any point. A classic layout and a blob layout must both give
 * "sha256:" followed by the digest. Streams that are not tars, lack manifest.json, or hold a
 * Config that is too short or not hex must give no id.
 */
#include "engine/local/image_id_tap.h"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "support/deploy_bed.h"
#include "support/temporary_directory.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

// Config names are built from this digest, and the id read back must be "sha256:" followed by it.
const std::string hex = "4f1c0e3b9a7d6c5e2f8a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e";

// Gives a held text in pieces of the given size.
class TextSource final : public ByteSource {
public:
    TextSource(std::string text, size_t piece)
        : text_(std::move(text))
        , piece_(piece)
    {
    }
    Result<size_t> read(std::span<char> buffer) override
    {
        // A piece size of 1 or 7 makes every tar header arrive across many reads.
        size_t n = std::min({piece_, buffer.size(), text_.size() - at_});
        std::copy_n(text_.data() + at_, n, buffer.data());
        at_ += n;
        return n;
    }

private:
    std::string text_;
    size_t piece_;
    size_t at_ = 0;
};

// A tar made by GNU tar of these files, in this order.
std::string tar_of(const std::vector<std::pair<std::string, std::string>>& files)
{
    // Files go under in/, and tar is run with -C there so the archive holds the bare names in the
    // given order.
    kv::testing::TemporaryDirectory folder;
    std::vector<std::string> arguments{"-cf", (folder.path() / "out.tar").string(), "-C", (folder.path() / "in").string()};
    for (const auto& [name, content] : files) {
        kv::testing::write_text_file(folder.path() / "in" / name, content);
        arguments.push_back(name);
    }
    auto made = kv::testing::run_program("tar", arguments);
    EXPECT_TRUE(made) << made.error();
    // A failed read gives "", which the callers see as a stream with no id.
    return base::read_whole_file(folder.path() / "out.tar").value_or("");
}

// Everything the tap passes on, and the id it read, over reads of this size.
std::pair<std::string, std::optional<std::string>> tap_all(const std::string& stream, size_t piece)
{
    // The tap owns the source and is drained with 64 KiB reads; the id is asked for only after the
    // end.
    ImageIdTap tap(std::make_unique<TextSource>(stream, piece));
    std::string passed;
    std::vector<char> buffer(65536);
    for (;;) {
        auto got = tap.read(buffer);
        EXPECT_TRUE(got);
        if (!got || *got == 0)
            break;
        passed.append(buffer.data(), *got);
    }
    return {passed, tap.image_id()};
}

TEST(ImageIdTap, ReadsTheIdFromTheManifestAndPassesEveryByteOn)
{
    // 70001 bytes is not a multiple of 512, so the tar pads the layer before the next header.
    std::string layer(70001, '\0');
    for (size_t index = 0; index < layer.size(); ++index)
        layer[index] = static_cast<char>(index * 7919 % 251);
    // A name too long for the header needs a header of its own before it.
    std::string long_name = std::string(150, 'l') + ".tar";
    // The manifest comes last, after a layer with a long name and a repositories file, so the tap
    // must skip both.
    std::string classic = tar_of({{long_name, layer}, {"repositories", "{}"},
        {"manifest.json", fmt::format(R"([{{"Config":"{}.json","RepoTags":["team/api:1"],"Layers":["{}"]}}])", hex, long_name)}});
    // Here Config is a blob path with no .json ending and RepoTags is null.
    std::string oci = tar_of({{"index.json", "{}"}, {"manifest.json", fmt::format(R"([{{"Config":"blobs/sha256/{}","RepoTags":null}}])", hex)},
        {"oci-layout", "{}"}});
    for (const std::string* stream : {&classic, &oci}) {
        for (size_t piece : {size_t(1), size_t(7), size_t(512), size_t(65536)}) {
            auto [passed, id] = tap_all(*stream, piece);
            EXPECT_EQ(passed, *stream) << piece;
            EXPECT_EQ(id, "sha256:" + hex) << piece;
        }
    }
}

TEST(ImageIdTap, AStreamWithoutADockerManifestHasNoId)
{
    // Zeros, plain text, a manifest under another name, a Config too short for a digest, and 64
    // characters that are not hex.
    std::vector<std::string> streams = {
        std::string(20000, '\0'),
        "not a tar at all",
        tar_of({{"other.json", fmt::format(R"([{{"Config":"{}.json"}}])", hex)}}),
        tar_of({{"manifest.json", R"([{"Config":"short.json"}])"}}),
        tar_of({{"manifest.json", fmt::format(R"([{{"Config":"{}.json"}}])", std::string(64, 'G'))}}),
    };
    for (const std::string& stream : streams)
        EXPECT_EQ(tap_all(stream, 4096).second, std::nullopt);
}

}
}
