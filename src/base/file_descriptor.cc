/*
 * Owns one descriptor as a move-only value, closes it once, retries interrupted reads, and resizes
 * pipes.
 */
#include "base/file_descriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/file.h"

namespace kv::base {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // The self-move guard matters: without it, close would shut the descriptor and then take -1
    // from itself.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

int FileDescriptor::close() noexcept
{
    if (fd_ < 0)
        return 0;
    // fd_ becomes -1 even when close fails, so a later close or the destructor never closes the
    // number again.
    return ::close(std::exchange(fd_, -1));
}

Result<size_t> FileDescriptor::read_some(char* buffer, size_t size)
{
    for (;;) {
        ssize_t got = ::read(fd_, buffer, size);
        if (got >= 0)
            return static_cast<size_t>(got);
        if (errno != EINTR)
            return fail(os_error_text(errno));
    }
}

Result<std::string> FileDescriptor::read_to_end()
{
    std::string bytes;
    char buffer[8192];
    for (;;) {
        size_t got = TRY(read_some(buffer, sizeof buffer));
        // Zero bytes from read_some means the end of the stream, and the bytes gathered so far are
        // returned.
        if (got == 0)
            return bytes;
        bytes.append(buffer, got);
    }
}

bool FileDescriptor::grow_pipe(size_t bytes)
{
    // F_SETPIPE_SZ returns the capacity set, which may be rounded up, so any result of at least
    // bytes counts as success.
    return ::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(bytes)) >= static_cast<int>(bytes);
}

}
