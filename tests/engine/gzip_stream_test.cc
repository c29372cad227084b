/*
 * Tests GzipStream, whose read returns the gzip-compressed bytes of the ByteSource it wraps.
 * StringSource supplies fixed bytes and can fail from a chosen offset on. `compress` drains the
 * stream in chunks of a given size, and `gunzip` inflates the result with zlib in gzip mode. The
 * tests check the header and the CRC-32 and length trailer, a lossless round trip, byte equality
 * with zlib's own deflate at level 6, and that a source error reaches the reader unchanged.
 */
#include "engine/local/gzip_stream.h"

#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

namespace kv::engine {
namespace {

class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string bytes, size_t fail_after = std::string::npos)
        : bytes_(std::move(bytes)), fail_after_(fail_after) { }
    Result<size_t> read(std::span<char> buffer) override
    {
        // Once `at_` reaches `fail_after_`, every read fails with this text. The default npos is
        // never reached, so by default the source never fails.
        if (at_ >= fail_after_)
            return fail("Broken pipe (os error 32)");
        // At the end of the bytes, count becomes 0, which signals end of input to the stream.
        size_t count = std::min(buffer.size(), bytes_.size() - at_);
        std::copy_n(bytes_.data() + at_, count, buffer.data());
        at_ += count;
        return count;
    }

private:
    std::string bytes_;
    size_t fail_after_;
    size_t at_ = 0;
};

std::string compress(const std::string& input, size_t read_size)
{
    GzipStream gzip(std::make_unique<StringSource>(input));
    std::string output;
    std::vector<char> buffer(read_size);
    for (;;) {
        auto got = gzip.read(buffer);
        EXPECT_TRUE(got);
        // The loop ends on an error, already recorded by the EXPECT, or on a 0-byte read, which
        // marks the end of the compressed output.
        if (!got || *got == 0)
            return output;
        output.append(buffer.data(), *got);
    }
}

std::string gunzip(const std::string& compressed)
{
    z_stream stream {};
    // Window bits 15 + 16 select a 15-bit window with gzip header and trailer decoding.
    inflateInit2(&stream, 15 + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string output;
    char buffer[65536];
    int code;
    do {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        code = inflate(&stream, Z_NO_FLUSH);
        output.append(buffer, sizeof buffer - stream.avail_out);
    } while (code == Z_OK);
    EXPECT_EQ(code, Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "nothing may follow the gzip member";
    inflateEnd(&stream);
    return output;
}

uint32_t little_endian(const std::string& bytes, size_t at)
{
    // Reads four bytes from `at + 3` down to `at`, so the first byte is least significant. For
    // example, bytes 01 02 00 00 give 0x0201, which is 513.
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string sample(size_t size)
{
    // The fixed seed 7 makes every run produce the same text. Words, numbers, line breaks and one
    // random byte per step give input that compresses, but not trivially. The resize trims the
    // text to exactly `size`, so 0 gives empty input.
    std::mt19937 random(7);
    std::string text;
    while (text.size() < size)
        text += "layer " + std::to_string(random() % 1000) + (random() % 3 ? " " : "\n") + char(random());
    text.resize(size);
    return text;
}

TEST(GzipStream, HeaderTrailerAndRoundTrip)
{
    for (size_t size : { size_t(0), size_t(1), size_t(32 * 1024), size_t(1 << 20) + 17 }) {
        std::string input = sample(size);
        for (size_t read_size : { size_t(1), size_t(100), size_t(65536) }) {
            // Only the 1 MiB + 17 input exceeds 40000 bytes, since 32 KiB is 32768, so only that
            // input skips one-byte reads.
            if (size > 40000 && read_size == 1)
                continue;
            std::string output = compress(input, read_size);
            // 18 bytes is the 10-byte header plus the 8-byte trailer, the minimum that even empty
            // input produces.
            ASSERT_GE(output.size(), 18u);
            EXPECT_EQ(output.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
            // The trailer holds the CRC-32 of the input at size − 8, then the input length modulo
            // 2^32 at size − 4.
            EXPECT_EQ(little_endian(output, output.size() - 8),
                crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
            EXPECT_EQ(little_endian(output, output.size() - 4), static_cast<uint32_t>(input.size()));
            EXPECT_EQ(gunzip(output), input) << size << " bytes read " << read_size << " at a time";
        }
    }
}

TEST(GzipStream, CompressesAtLevelSix)
{
    std::string input = sample(1 << 20);
    // compressBound plus 64 bytes leaves room for the gzip header and trailer, so a single
    // Z_FINISH call completes the stream.
    std::string expected(compressBound(static_cast<uLong>(input.size())) + 64, '\0');
    z_stream stream {};
    // Level 6, a gzip wrapper, memLevel 8, the default strategy and a header with os 255.
    // GzipStream's output must match these bytes exactly, so it must use the same settings.
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    gz_header header {};
    header.os = 255;
    deflateSetHeader(&stream, &header);
    stream.next_in = reinterpret_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = reinterpret_cast<Bytef*>(expected.data());
    stream.avail_out = static_cast<uInt>(expected.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    expected.resize(stream.total_out);
    deflateEnd(&stream);
    EXPECT_EQ(compress(input, 65536), expected);
}

TEST(GzipStream, InputErrorsReachTheReader)
{
    // The source fails after 40000 of its 100000 bytes. Reads continue until one fails, and the
    // error must carry the source's text unchanged.
    GzipStream gzip(std::make_unique<StringSource>(sample(100000), 40000));
    std::vector<char> buffer(65536);
    Result<size_t> got = 0;
    do
        got = gzip.read(buffer);
    while (got && *got > 0);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Broken pipe (os error 32)");
}

}
}
