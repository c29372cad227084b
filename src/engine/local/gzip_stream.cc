#include "engine/local/gzip_stream.h"

#include <fmt/format.h>

namespace kv::engine {

namespace {

// Unix is 3; 255 ("unknown") is what the header carries, so the output does not depend on
// the machine that made it.
constexpr int unknown_operating_system = 255;
constexpr int gzip_window_bits = 15 + 16;
constexpr int default_memory_level = 8;

std::string zlib_error(const z_stream& stream, int code)
{
    return stream.msg ? std::string(stream.msg) : fmt::format("zlib error {}", code);
}

}

GzipStream::GzipStream(std::unique_ptr<ByteSource> input, int level)
    : input_(std::move(input))
    , input_buffer_(input_buffer_size)
{
    int code = deflateInit2(&stream_, level, Z_DEFLATED, gzip_window_bits, default_memory_level, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) {
        setup_error_ = zlib_error(stream_, code);
        return;
    }
    header_.time = 0;
    header_.os = unknown_operating_system;
    code = deflateSetHeader(&stream_, &header_);
    if (code != Z_OK)
        setup_error_ = zlib_error(stream_, code);
}

GzipStream::~GzipStream()
{
    deflateEnd(&stream_);
}

Result<size_t> GzipStream::read(std::span<char> buffer)
{
    if (!setup_error_.empty())
        return fail(setup_error_);
    if (finished_ || buffer.empty())
        return 0;
    stream_.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream_.avail_out = static_cast<uInt>(buffer.size());
    // Deflate may take in much input before it gives any output; keep feeding it until the
    // caller's buffer holds something or the stream is complete.
    while (stream_.avail_out == buffer.size()) {
        if (stream_.avail_in == 0 && !input_ended_) {
            auto got = input_->read(input_buffer_);
            if (!got)
                return std::unexpected(got.error());
            if (*got == 0)
                input_ended_ = true;
            stream_.next_in = reinterpret_cast<Bytef*>(input_buffer_.data());
            stream_.avail_in = static_cast<uInt>(*got);
        }
        int code = deflate(&stream_, input_ended_ ? Z_FINISH : Z_NO_FLUSH);
        if (code == Z_STREAM_END) {
            finished_ = true;
            break;
        }
        if (code != Z_OK && code != Z_BUF_ERROR)
            return fail(zlib_error(stream_, code));
    }
    return buffer.size() - stream_.avail_out;
}

}
