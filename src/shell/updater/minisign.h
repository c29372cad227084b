#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kv::shell::updater {

// A minisign public key: the Ed25519 key and the 8-byte key id that signatures name.
struct PublicKey {
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 32> key{};
};

// A minisign signature file (four lines: untrusted comment, signature, trusted comment, global
// signature). `prehashed` is the "ED" form, which signs the BLAKE2b-512 hash of the file; the
// plain "Ed" form signs the file itself. The global signature covers the signature and the
// trusted comment, so neither can be swapped.
struct Signature {
    bool prehashed = false;
    std::array<uint8_t, 8> key_id{};
    std::array<uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<uint8_t, 64> global_signature{};
};

// The configured key: base64 text of the two-line public-key file.
Result<PublicKey> parse_public_key(std::string_view base64_file);
// A signature as update servers send it: base64 text of the signature file.
Result<Signature> parse_signature(std::string_view base64_file);

// Checks the signature of message against the key: the key ids must match, and both the
// signature and the global signature must verify.
Status verify_signature(const PublicKey& key, const Signature& signature, std::span<const uint8_t> message);

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const std::array<uint8_t, 8>& key_id);

}
