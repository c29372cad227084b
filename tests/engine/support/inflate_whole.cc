/*
 * Inflates a whole buffer in one pass through zlib. It drains the output through a fixed buffer
 * and accepts the result only when the stream ends exactly at the last input byte.
 */
#include "support/inflate_whole.h"

#include <vector>

#include <zlib.h>

namespace kv::testing {

std::optional<std::string> inflate_whole(std::string_view bytes, int window_bits)
{
    z_stream reader{};
    if (inflateInit2(&reader, window_bits) != Z_OK)
        return std::nullopt;
    reader.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    reader.avail_in = static_cast<uInt>(bytes.size());
    std::string output;
    // A 1 MiB output window is reused each round; the loop appends whatever each round produced.
    std::vector<char> buffer(1 << 20);
    int code;
    do {
        reader.next_out = reinterpret_cast<Bytef*>(buffer.data());
        reader.avail_out = static_cast<uInt>(buffer.size());
        code = inflate(&reader, Z_NO_FLUSH);
        // Output is appended even on the failing round, but it is dropped with the rest unless the
        // stream turns out whole.
        output.append(buffer.data(), buffer.size() - reader.avail_out);
    } while (code == Z_OK);
    // Bytes left after the end of the deflate stream make the input not whole, just as a truncated
    // stream does.
    const bool whole = code == Z_STREAM_END && reader.avail_in == 0;
    inflateEnd(&reader);
    return whole ? std::optional(std::move(output)) : std::nullopt;
}

}
