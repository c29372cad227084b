#pragma once

#include <memory>
#include <optional>
#include <string>

#include <libssh2.h>

#include "base/file_descriptor.h"

namespace kv::engine {

struct ConnectionWatch;
class HandshakeWatch;

// One authenticated SSH session of a run over the TCP connection it owns. Used by one thread
// only (the run's blocking thread); channels on it run strictly one after another. Releasing
// it frees the library session and closes the connection without sending a disconnect message.
class SshSession {
public:
    // Takes ownership of a connected socket and creates a library session on it (null when
    // that fails) whose every receive and send is watched for the end of the connection.
    explicit SshSession(base::FileDescriptor socket);
    SshSession(SshSession&& other) noexcept;
    SshSession& operator=(SshSession&& other) noexcept;
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;
    ~SshSession();

    LIBSSH2_SESSION* raw() const { return session_; }
    int socket() const { return socket_.get(); }

    // Puts every receive under the watch until it is set back to null; the watch must outlive
    // that time.
    void watch_handshake(HandshakeWatch* handshake);

private:
    void release() noexcept;

    base::FileDescriptor socket_;
    LIBSSH2_SESSION* session_ = nullptr;
    std::unique_ptr<ConnectionWatch> watch_;
};

// Why the session's connection is gone, once the library met its end while receiving or
// sending: "connection closed by the server", "no answer from the server for 60 s" or the
// system's error text. None while the connection stands.
std::optional<std::string> connection_lost(LIBSSH2_SESSION* session);

// Limits every later blocking library call of the session to this many milliseconds, each
// counted from the start of that call; 0 means no limit (the default).
void session_set_timeout(SshSession& session, long milliseconds);

// Initialises the SSH library once per process; safe to call from any thread.
void ensure_ssh_library();

}
