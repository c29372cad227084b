/*
 * Writes a whole buffer to a descriptor by calling write_some until nothing is left, skipping past
 * each partial write and retrying on EINTR. write_some tries send with MSG_NOSIGNAL first. On
 * ENOTSOCK it clears the caller's flag, so later rounds go straight to write.
 */
#include "base/write_all.h"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include "base/os_error.h"

namespace kv::base {

namespace {

// send() is write() that can be told not to raise SIGPIPE; it only takes sockets.
ssize_t write_some(int fd, std::string_view text, bool& socket)
{
    if (socket) {
        ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        // Only ENOTSOCK means the descriptor is not a socket; any other error, or success, goes
        // back to write_all unchanged.
        if (sent >= 0 || errno != ENOTSOCK)
            return sent;
        socket = false;
    }
    return ::write(fd, text.data(), text.size());
}

}

Status write_all(int fd, std::string_view text)
{
    bool socket = true;
    while (!text.empty()) {
        ssize_t written = write_some(fd, text, socket);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

}
