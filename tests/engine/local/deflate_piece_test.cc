#include "engine/local/deflate_piece.h"

#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libdeflate.h>

#include "support/inflate_whole.h"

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

// Inputs of every length to 400 bytes, in stored, fixed and dynamic blocks, so that their
// streams end anywhere in their last byte: each piece joined before a final one must read back
// as both inputs, whether the stored block's header fitted in the last byte or took one more.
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
            EXPECT_EQ(kv::testing::inflate_whole(std::string_view(stream.data(), stream.size()), -15), input + tail) << fmt::format("{} bytes at level {}", length, level);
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
