#include "engine/ssh/session.h"

#include <mutex>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace kv::engine {

SshSession::SshSession(int socket, LIBSSH2_SESSION* session) noexcept
    : socket_(socket)
    , session_(session)
{
}

SshSession::SshSession(SshSession&& other) noexcept
    : socket_(std::exchange(other.socket_, -1))
    , session_(std::exchange(other.session_, nullptr))
{
}

SshSession& SshSession::operator=(SshSession&& other) noexcept
{
    if (this != &other) {
        release();
        socket_ = std::exchange(other.socket_, -1);
        session_ = std::exchange(other.session_, nullptr);
    }
    return *this;
}

SshSession::~SshSession()
{
    release();
}

void SshSession::release() noexcept
{
    // Shutting the connection down first makes every send and receive inside the library's
    // clean-up fail at once, so a stalled server cannot hold the release (or leave the session
    // unfreed after a time-out); no disconnect message is sent either way.
    if (socket_ >= 0)
        ::shutdown(socket_, SHUT_RDWR);
    if (session_ != nullptr)
        libssh2_session_free(session_);
    if (socket_ >= 0)
        ::close(socket_);
    session_ = nullptr;
    socket_ = -1;
}

void session_set_timeout(SshSession& session, long milliseconds)
{
    libssh2_session_set_timeout(session.raw(), milliseconds);
}

void ensure_ssh_library()
{
    static std::once_flag once;
    std::call_once(once, [] { libssh2_init(0); });
}

}
