#pragma once

#include <span>

#include "base/result.h"
#include "engine/local/process.h"

namespace kv::engine {

// A stream of bytes read in pieces, such as a child's output pipe or an encoder over one.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to buffer.size() bytes; 0 only at the end of the stream. The error is the
    // operating system's or the encoder's text.
    virtual Result<size_t> read(std::span<char> buffer) = 0;
};

// The read end of a pipe as a source; closes it when dropped.
class PipeSource final : public ByteSource {
public:
    explicit PipeSource(base::FileDescriptor pipe)
        : pipe_(std::move(pipe))
    {
    }
    Result<size_t> read(std::span<char> buffer) override { return pipe_.read_some(buffer.data(), buffer.size()); }

private:
    base::FileDescriptor pipe_;
};

}
