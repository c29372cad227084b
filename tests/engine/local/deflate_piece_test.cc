#include "engine/local/deflate_piece.h"

#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

namespace kv::engine {
namespace {

std::vector<char> deflate_whole(const std::string& input, int level = 6)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    std::vector<char> output(libdeflate_deflate_compress_bound(compressor, input.size()));
    output.resize(libdeflate_deflate_compress(compressor, input.data(), input.size(), output.data(), output.size()));
    libdeflate_free_compressor(compressor);
    return output;
}

// Raw inflate of the whole stream; nullopt unless it ends exactly at the bytes' end.
std::optional<std::string> inflate_whole(const std::vector<char>& stream)
{
    z_stream reader{};
    inflateInit2(&reader, -15);
    reader.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    reader.avail_in = static_cast<uInt>(stream.size());
    std::string output;
    char buffer[65536];
    int code;
    do {
        reader.next_out = reinterpret_cast<Bytef*>(buffer);
        reader.avail_out = sizeof buffer;
        code = inflate(&reader, Z_NO_FLUSH);
        output.append(buffer, sizeof buffer - reader.avail_out);
    } while (code == Z_OK);
    const bool whole = code == Z_STREAM_END && reader.avail_in == 0;
    inflateEnd(&reader);
    return whole ? std::optional(output) : std::nullopt;
}

// Inputs whose streams end at every bit of their last byte, in stored, fixed and dynamic
// blocks: each piece joined before a final one must read back as both inputs, whether the
// stored block's header fitted in the last byte or took one more.
TEST(DeflatePiece, APieceJoinsTheNextStreamWhereverItsLastBitFalls)
{
    DeflatePiece piece;
    std::set<size_t> added_bytes;
    const std::string tail = "and the stream after it";
    for (int length = 0; length < 400; ++length) {
        std::string input;
        for (int i = 0; i < length; ++i)
            input += static_cast<char>(length % 3 == 0 ? 'a' + (i * 7919 % 26) : (i * 31 % 251));
        for (int level : {0, 1, 6, 12}) {
            std::vector<char> stream = deflate_whole(input, level);
            const size_t whole_size = stream.size();
            ASSERT_TRUE(piece.make_joinable(stream)) << length;
            // A sync flush ends the piece: its last four bytes are the empty stored block's lengths.
            ASSERT_EQ(std::string(stream.end() - 4, stream.end()), std::string("\0\0\xff\xff", 4));
            added_bytes.insert(stream.size() - whole_size);
            std::vector<char> next = deflate_whole(tail);
            stream.insert(stream.end(), next.begin(), next.end());
            EXPECT_EQ(inflate_whole(stream), input + tail) << fmt::format("{} bytes at level {}", length, level);
        }
    }
    EXPECT_EQ(added_bytes, (std::set<size_t>{4, 5}));
}

TEST(DeflatePiece, BytesThatAreNotOneWholeStreamAreRefusedAsTheyWere)
{
    DeflatePiece piece;
    std::vector<char> whole = deflate_whole(std::string(100000, 'x') + "tail");
    const std::vector<std::vector<char>> cases = {
        {whole.begin(), whole.end() - 1},
        [&] { auto longer = whole; longer.push_back(0); return longer; }(),
        {'\xff', '\xff', '\xff'},
        {},
    };
    for (const auto& bytes : cases) {
        std::vector<char> given = bytes;
        EXPECT_FALSE(piece.make_joinable(given)) << given.size() << " bytes";
        EXPECT_EQ(given, bytes);
    }
}

}
}
