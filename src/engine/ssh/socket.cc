#include "engine/ssh/socket.h"

#include <cerrno>
#include <memory>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/file.h"

namespace kv::engine {

namespace {

struct AddressListDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

std::string resolver_error_text(int code)
{
    if (code == EAI_SYSTEM)
        return base::os_error_text(errno);
    return gai_strerror(code);
}

// A signal may interrupt a blocking connect; repeating it finishes the same attempt, and
// "already connected" then means it has succeeded.
int connect_retrying(int fd, const addrinfo& address)
{
    for (;;) {
        if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
            return 0;
        if (errno == EISCONN)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

}

Result<int> connect_tcp(const std::string& host, std::uint16_t port)
{
    // The resolver would read the name only up to a NUL and reach another host.
    if (host.find('\0') != std::string::npos)
        return fail(std::string("data provided contains a nul byte"));
    addrinfo hints {};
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
        int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            last_error = base::os_error_text(errno);
            continue;
        }
        if (int error = connect_retrying(fd, *address); error != 0) {
            last_error = base::os_error_text(error);
            ::close(fd);
            continue;
        }
        // Every request on a channel is one small packet followed by a wait for the answer:
        // held back until the server's delayed acknowledgement, each took 40 ms more.
        const int on = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd;
    }
    return fail(last_error);
}

}
