/*
 * Fills a span from getrandom, looping until every byte is written.
 */
#include "base/random_bytes.h"

#include <cerrno>

#include <sys/random.h>

#include "base/os_error.h"

namespace kv::base {

Status random_bytes(std::span<std::byte> bytes)
{
    while (!bytes.empty()) {
        // Flags 0 use the default source and block until it is seeded. A short read moves the span
        // past the bytes got and asks for the rest.
        ssize_t got = ::getrandom(bytes.data(), bytes.size(), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        bytes = bytes.subspan(static_cast<size_t>(got));
    }
    return {};
}

}
