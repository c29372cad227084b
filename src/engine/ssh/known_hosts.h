#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <libssh2.h>

#include "base/result.h"

namespace kv::engine {

// The name a host is listed under in known_hosts (OpenSSH's convention): the bare host for
// port 22, "[host]:port" for any other port.
std::string known_hosts_name(std::string_view host, std::uint16_t port);

// known_hosts in ".ssh" of base::home_directory(), whose error it passes on.
Result<std::filesystem::path> known_hosts_path();

// Checks the host key that the handshake produced against the user's known hosts, before any
// authentication, reading them as OpenSSH does (match_known_hosts). A listed host must present
// a key it is listed with, and a revoked key is refused; an unlisted host is trusted on first
// use and appended as a plain entry (creating ~/.ssh with mode 0700).
// host and port are the ones from the connection settings and appear in the messages.
Status verify_host_key(LIBSSH2_SESSION* session, const std::string& host, std::uint16_t port);

}
