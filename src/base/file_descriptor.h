#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "base/result.h"

namespace kv::base {

// An owned file descriptor, closed when dropped. Not thread-safe; move it to the thread
// that reads it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept
        : fd_(fd)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : fd_(std::exchange(other.fd_, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    int get() const { return fd_; }
    // Closes now, so that a caller who cares can see a failing close: close(2)'s result
    // (errno set when it is -1), 0 when nothing was open.
    int close() noexcept;

    // Reads up to size bytes, repeating reads interrupted by a signal; 0 at the end of the
    // stream. The error is the operating system's text.
    Result<size_t> read_some(char* buffer, size_t size);
    // Reads to the end of the stream.
    Result<std::string> read_to_end();
    // Asks the kernel to let the pipe hold `bytes`, so that its writer can run ahead while the
    // reader is busy elsewhere. False when refused (above /proc/sys/fs/pipe-max-size for a
    // process without CAP_SYS_RESOURCE, 1 MiB by default).
    bool grow_pipe(size_t bytes);

private:
    int fd_ = -1;
};

}
