#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"

namespace kv::engine {

// Resolves host and port with the system resolver and connects a blocking TCP socket to the
// first address that accepts, trying them in the resolver's order; small writes leave at once
// (TCP_NODELAY). Gives the connected file descriptor (close-on-exec, owned by the caller), or
// the error text of the last attempt, of the resolver, or "could not resolve to any addresses".
Result<int> connect_tcp(const std::string& host, std::uint16_t port);

}
