#include "engine/ssh/socket.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include "base/file.h"

namespace kv::engine {

namespace {

constexpr std::chrono::milliseconds cancel_check_interval{100};
constexpr std::string_view cancelled_error = "cancelled";

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::string resolver_error_text(int code)
{
    if (code == EAI_SYSTEM)
        return base::os_error_text(errno);
    return gai_strerror(code);
}

bool cancelled(const ConnectLimit& limit)
{
    return limit.cancel_requested != nullptr && limit.cancel_requested->load();
}

// Connects without blocking and waits for the outcome under the limit: 0, an errno value,
// or -1 for a cancel. A signal during the wait only repeats the wait.
int connect_within(int fd, const addrinfo& address, const ConnectLimit& limit)
{
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS && errno != EINTR)
        return errno;
    switch (wait_for_socket_until(fd, POLLOUT, limit)) {
    case SocketWait::TimedOut:
        return ETIMEDOUT;
    case SocketWait::Cancelled:
        return -1;
    case SocketWait::Ready:
        break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

void set_option(int fd, int level, int name, int value)
{
    (void)::setsockopt(fd, level, name, &value, sizeof value);
}

void prepare_connected(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Every request on a channel is one small packet followed by a wait for the answer:
    // held back until the server's delayed acknowledgement, each took 40 ms more.
    set_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // A server that vanished (link cut, machine off) sends nothing that ends the connection;
    // without probes a command's wait for output would never end.
    const int period = static_cast<int>(keepalive_period.count());
    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, period);
    set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, period);
    set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, static_cast<int>(server_silence_limit / keepalive_period));
    set_option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT,
        static_cast<int>(std::chrono::milliseconds(server_silence_limit).count()));
}

}

SocketWait wait_for_socket_until(int socket, short events, const ConnectLimit& limit)
{
    pollfd watched{socket, events, 0};
    for (;;) {
        if (cancelled(limit))
            return SocketWait::Cancelled;
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(limit.deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return SocketWait::TimedOut;
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min(left, cancel_check_interval).count()));
        if (ready > 0)
            return SocketWait::Ready;
        if (ready < 0 && errno != EINTR)
            return SocketWait::Ready; // the caller meets the socket's error itself
    }
}

Result<base::FileDescriptor> connect_tcp(const std::string& host, std::uint16_t port, const ConnectLimit& limit)
{
    // The resolver would read the name only up to a NUL and reach another host.
    if (host.find('\0') != std::string::npos)
        return fail(std::string("data provided contains a nul byte"));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* raw_list = nullptr;
    const std::string service = std::to_string(port);
    if (int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &raw_list); code != 0)
        return fail(resolver_error_text(code));
    std::unique_ptr<addrinfo, AddressListDeleter> list(raw_list);

    std::string last_error = "could not resolve to any addresses";
    for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
        base::FileDescriptor connection(
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol));
        if (connection.get() < 0) {
            last_error = base::os_error_text(errno);
            continue;
        }
        const int error = connect_within(connection.get(), *address, limit);
        if (error == 0) {
            prepare_connected(connection.get());
            return connection;
        }
        if (error < 0)
            return fail(std::string(cancelled_error));
        last_error = base::os_error_text(error);
    }
    return fail(last_error);
}

}
