#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <libssh2.h>

namespace kv::engine {

// What the client offers, most preferred first: no SHA-1 key exchange, no CBC or 3DES cipher,
// no SHA-1 or MD5 MAC. ssh-rsa (SHA-1 signatures) comes last among the host keys, for a server
// that has no newer key algorithm. AES-GCM comes first: it needs no separate MAC, which makes it
// the cheapest for the server to take in.
inline constexpr std::string_view offered_key_exchanges
    = "curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
      "diffie-hellman-group-exchange-sha256,diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,"
      "diffie-hellman-group14-sha256";
inline constexpr std::string_view offered_host_keys
    = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,rsa-sha2-256,ssh-rsa";
inline constexpr std::string_view offered_ciphers
    = "aes128-gcm@openssh.com,aes256-gcm@openssh.com,aes128-ctr,aes192-ctr,aes256-ctr";
inline constexpr std::string_view offered_macs
    = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha2-256,hmac-sha2-512";

// Sets the offers above on a session before its handshake; false when the library refused one.
bool offer_modern_algorithms(LIBSSH2_SESSION* session);

// Given the bytes a server sent after its banner (its algorithm offer comes first), the
// message detail of the first kind of algorithm in which it shares nothing with the offers:
// "서버와 공통으로 쓸 수 있는 {kind} 알고리즘이 없습니다 (서버: {its list})". None when the
// offer cannot be read or every kind has a match.
std::optional<std::string> unmatched_algorithm(std::string_view server_bytes);

}
