#include "engine/local/deflate_piece.h"

#include <array>

#include <zlib.h>

#include <fmt/format.h>

namespace kv::engine {

namespace {

constexpr int raw_deflate_window_bits = -15;
// An empty stored block's length and its one's complement, after its 3 header bits.
constexpr std::array<char, 4> stored_block_lengths{0, 0, '\xff', '\xff'};
constexpr int stored_block_header_bits = 3;

}

// inflate's data_type after a call: the bits left unused in the last byte taken, whether the
// final block has begun, and whether it stopped just before a block's header (or, in the final
// block, just after its end).
struct DeflatePiece::Inflater {
    z_stream stream{};
    bool ready = false;
    std::array<unsigned char, 64 * 1024> scratch;

    Inflater() { ready = inflateInit2(&stream, raw_deflate_window_bits) == Z_OK; }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
    int unused_bits() const { return stream.data_type & 7; }
    bool in_final_block() const { return (stream.data_type & 64) != 0; }
    bool before_block_header() const { return (stream.data_type & 128) != 0; }
};

DeflatePiece::DeflatePiece()
    : inflater_(std::make_unique<Inflater>())
{
}

DeflatePiece::~DeflatePiece() = default;

Status DeflatePiece::make_joinable(std::vector<char>& bytes)
{
    Inflater& inflater = *inflater_;
    if (!inflater.ready)
        return fail("cannot set up a deflate reader");
    z_stream& stream = inflater.stream;
    inflateReset(&stream);
    auto* begin = reinterpret_cast<Bytef*>(bytes.data());
    stream.next_in = begin;
    stream.avail_in = static_cast<uInt>(bytes.size());
    // Where the last block's header starts and where the stream's bits end: inflate stops
    // before every block header and once after the final block, and only there is the count of
    // unused bits in the last byte taken still the stream's own.
    size_t last_header_bit = 0;
    size_t end_bit = 0;
    for (;;) {
        stream.next_out = inflater.scratch.data();
        stream.avail_out = static_cast<uInt>(inflater.scratch.size());
        int code = inflate(&stream, Z_BLOCK);
        if (code == Z_STREAM_END)
            break;
        if (code != Z_OK)
            return fail(fmt::format("not a whole deflate stream: {}", stream.msg ? stream.msg : "it ends early"));
        if (inflater.before_block_header()) {
            const size_t bit = static_cast<size_t>(stream.next_in - begin) * 8 - inflater.unused_bits();
            (inflater.in_final_block() ? end_bit : last_header_bit) = bit;
        }
    }
    if (stream.avail_in != 0)
        return fail("not a whole deflate stream: bytes follow its end");
    bytes[last_header_bit / 8] = static_cast<char>(bytes[last_header_bit / 8] & ~(1 << (last_header_bit % 8)));
    // The stored block's header bits are zeros, as is the padding after them.
    const size_t unused = bytes.size() * 8 - end_bit;
    if (unused > 0)
        bytes.back() = static_cast<char>(bytes.back() & (0xff >> unused));
    if (unused < stored_block_header_bits)
        bytes.push_back(0);
    bytes.insert(bytes.end(), stored_block_lengths.begin(), stored_block_lengths.end());
    return {};
}

}
