#pragma once

#include <string_view>

namespace kv::engine {

// What a known_hosts text says about one host and the key it presented.
enum class KnownHostVerdict {
    // A line for the host lists this key.
    Listed,
    // A "@revoked" line for the host lists this key: refused whatever else is listed.
    Revoked,
    // Lines for the host list only other keys, of any type.
    OtherKey,
    // No line is for the host.
    Unlisted,
};

// Reads the text line by line as OpenSSH reads known_hosts: comma lists of host patterns with
// "*", "?" and "!" negation (a matching negated pattern excludes the line), compared without
// regard to ASCII case; hashed names ("|1|salt|hash"); the "@revoked" and "@cert-authority"
// markers. Certificate authority lines are not used (host certificates are not), and lines
// that cannot be read (a bad marker, a key type OpenSSH does not know, a key that does not
// decode or names another type) are skipped.
// name is the lookup name (known_hosts_name), key the host key's bytes from the handshake.
KnownHostVerdict match_known_hosts(std::string_view text, std::string_view name, std::string_view key);

}
