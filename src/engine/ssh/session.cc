#include "engine/ssh/session.h"

#include <cerrno>
#include <mutex>
#include <utility>

#include <sys/socket.h>

#include <fmt/format.h>

#include "base/file.h"
#include "engine/ssh/handshake_watch.h"
#include "engine/ssh/socket.h"

namespace kv::engine {

// The first sign of the connection's end that the library met: 0 for the server's close,
// else the errno value. The library passes it to the I/O callbacks as the session's abstract.
struct ConnectionWatch {
    std::optional<int> lost;
    HandshakeWatch* handshake = nullptr;

    void note(int error)
    {
        if (!lost)
            lost = error;
    }
};

namespace {

ConnectionWatch* watch_of(void** abstract)
{
    return abstract == nullptr ? nullptr : static_cast<ConnectionWatch*>(*abstract);
}

// The library's own I/O with its conventions (a negative errno, EWOULDBLOCK as EAGAIN), plus
// the note of an end. A receive of nothing from a readable socket is the server's close.
ssize_t finish_io(ssize_t result, size_t length, void** abstract)
{
    if (result > 0)
        return result;
    if (result == 0) {
        if (length > 0 && watch_of(abstract) != nullptr)
            watch_of(abstract)->note(0);
        return 0;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK)
        return -EAGAIN;
    if (error != EINTR && watch_of(abstract) != nullptr)
        watch_of(abstract)->note(error);
    return -error;
}

// While connecting, the watch may refuse a receive; the library then fails its step as for a
// receive error, and the watch tells why.
LIBSSH2_RECV_FUNC(watched_receive)
{
    HandshakeWatch* handshake = watch_of(abstract) == nullptr ? nullptr : watch_of(abstract)->handshake;
    if (handshake != nullptr && !handshake->may_receive())
        return -ECONNABORTED;
    const ssize_t result = finish_io(::recv(socket, buffer, length, flags), length, abstract);
    if (handshake != nullptr && result > 0
        && !handshake->received(std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(result))))
        return -ECONNABORTED;
    return result;
}

LIBSSH2_SEND_FUNC(watched_send)
{
    const ssize_t sent = ::send(socket, buffer, length, flags);
    return sent == 0 ? 0 : finish_io(sent, length, abstract);
}

LIBSSH2_SESSION* watched_session(ConnectionWatch* watch)
{
    LIBSSH2_SESSION* session = libssh2_session_init_ex(nullptr, nullptr, nullptr, watch);
    if (session == nullptr)
        return nullptr;
    libssh2_session_callback_set2(session, LIBSSH2_CALLBACK_RECV, reinterpret_cast<libssh2_cb_generic*>(&watched_receive));
    libssh2_session_callback_set2(session, LIBSSH2_CALLBACK_SEND, reinterpret_cast<libssh2_cb_generic*>(&watched_send));
    return session;
}

}

SshSession::SshSession(base::FileDescriptor socket)
    : socket_(std::move(socket))
    , watch_(std::make_unique<ConnectionWatch>())
{
    session_ = watched_session(watch_.get());
}

SshSession::SshSession(SshSession&& other) noexcept
    : socket_(std::move(other.socket_))
    , session_(std::exchange(other.session_, nullptr))
    , watch_(std::move(other.watch_))
{
}

SshSession& SshSession::operator=(SshSession&& other) noexcept
{
    if (this != &other) {
        release();
        socket_ = std::move(other.socket_);
        session_ = std::exchange(other.session_, nullptr);
        watch_ = std::move(other.watch_);
    }
    return *this;
}

SshSession::~SshSession()
{
    release();
}

void SshSession::watch_handshake(HandshakeWatch* handshake)
{
    if (watch_ != nullptr)
        watch_->handshake = handshake;
}

void SshSession::release() noexcept
{
    // Shutting the connection down first makes every send and receive inside the library's
    // clean-up fail at once, so a stalled server cannot hold the release (or leave the session
    // unfreed after a time-out); no disconnect message is sent either way.
    if (socket_.get() >= 0)
        ::shutdown(socket_.get(), SHUT_RDWR);
    if (session_ != nullptr)
        libssh2_session_free(session_);
    socket_.close();
    session_ = nullptr;
    watch_.reset();
}

std::optional<std::string> connection_lost(LIBSSH2_SESSION* session)
{
    const ConnectionWatch* watch = watch_of(libssh2_session_abstract(session));
    if (watch == nullptr || !watch->lost)
        return std::nullopt;
    if (*watch->lost == 0)
        return std::string("connection closed by the server");
    if (*watch->lost == ETIMEDOUT)
        return fmt::format("no answer from the server for {} s", server_silence_limit.count());
    return base::os_error_text(*watch->lost);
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
