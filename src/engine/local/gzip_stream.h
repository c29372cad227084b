#pragma once

#include <memory>
#include <vector>

#include <zlib.h>

#include "engine/local/byte_source.h"

namespace kv::engine {

// A gzip encoder that reads its input from another source through a 32 KiB buffer and gives
// the compressed stream: the 10-byte header 1f 8b 08 00, modification time 0, extra flags 00,
// operating system ff; deflate data at the given level; the CRC-32 and size trailer. Owns the
// input source and closes it when dropped. Not thread-safe.
class GzipStream final : public ByteSource {
public:
    static constexpr size_t input_buffer_size = 32 * 1024;

    explicit GzipStream(std::unique_ptr<ByteSource> input, int level = 6);
    ~GzipStream() override;
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    Result<size_t> read(std::span<char> buffer) override;

private:
    std::unique_ptr<ByteSource> input_;
    std::vector<char> input_buffer_;
    z_stream stream_ {};
    gz_header header_ {};
    bool input_ended_ = false;
    bool finished_ = false;
    std::string setup_error_;
};

}
