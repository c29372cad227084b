#pragma once

#include <libssh2.h>

namespace kv::engine {

// One authenticated SSH session of a run over the TCP connection it owns. Used by one thread
// only (the run's blocking thread); channels on it run strictly one after another. Releasing
// it frees the library session and closes the connection without sending a disconnect message.
class SshSession {
public:
    // Takes ownership of a connected socket and of a library session (which may be null).
    SshSession(int socket, LIBSSH2_SESSION* session) noexcept;
    SshSession(SshSession&& other) noexcept;
    SshSession& operator=(SshSession&& other) noexcept;
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;
    ~SshSession();

    LIBSSH2_SESSION* raw() const { return session_; }
    int socket() const { return socket_; }

private:
    void release() noexcept;

    int socket_ = -1;
    LIBSSH2_SESSION* session_ = nullptr;
};

// Limits every later blocking library call of the session to this many milliseconds, each
// counted from the start of that call; 0 means no limit (the default).
void session_set_timeout(SshSession& session, long milliseconds);

// Initialises the SSH library once per process; safe to call from any thread.
void ensure_ssh_library();

}
