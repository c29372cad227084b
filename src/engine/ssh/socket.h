#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/file_descriptor.h"
#include "base/result.h"

namespace kv::engine {

// How long a server may stay silent before its connection counts as dead, and how often an
// idle connection is probed by TCP keepalive meanwhile. A live server's system answers the
// probes however long its command runs without output.
inline constexpr std::chrono::seconds server_silence_limit{60};
inline constexpr std::chrono::seconds keepalive_period{15};

// Where a wait while connecting gives up: at the deadline, or soon after the flag (when there
// is one) is set.
struct ConnectLimit {
    std::chrono::steady_clock::time_point deadline;
    const std::atomic<bool>* cancel_requested = nullptr;
};

enum class SocketWait {
    Ready,
    TimedOut,
    Cancelled
};

// Waits until the socket is ready for the events (poll flags), looking at the cancel flag
// every 100 ms.
SocketWait wait_for_socket_until(int socket, short events, const ConnectLimit& limit);

// Resolves host and port with the system resolver and connects a TCP socket to the first
// address that accepts, trying them in the resolver's order, each until the limit's deadline.
// The socket comes back blocking, with small writes leaving at once (TCP_NODELAY) and
// keepalive probes every keepalive_period that drop the connection once the server has not
// answered for server_silence_limit. Gives the connected socket (close-on-exec), or the
// error text of the last attempt ("Connection timed out" at the deadline), of the resolver,
// or "could not resolve to any addresses". A cancel gives "cancelled"; the caller words it.
Result<base::FileDescriptor> connect_tcp(const std::string& host, std::uint16_t port, const ConnectLimit& limit);
}
