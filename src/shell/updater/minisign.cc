/*
 * Reads minisign public-key and signature files from their base64 wrapping and checks a signature
 * with libsodium's Ed25519 routines. Parsing turns each file into fixed-size fields, which
 * verify_signature then uses. The key ids must match before the signature over the message and the
 * global signature over the signature and trusted comment are tried. libsodium is initialised
 * inside verify_signature.
 */
#include "shell/updater/minisign.h"

#include <cstring>
#include <fmt/core.h>
#include <sodium.h>
#include <vector>

namespace kv::shell::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Safe to call from any thread and more than once; later calls do nothing.
bool sodium_ready()
{
    return sodium_init() >= 0;
}

Result<std::string> decode_base64(std::string_view text, std::string_view what)
{
    // This leaves room for the decoded bytes: each 4 characters give at most 3 bytes, plus slack
    // for a partial last group. For example, 8 characters leave room for 9 bytes.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
            &length, &end, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return fail(fmt::format("the {} is not valid base64", what));
    out.resize(length);
    return out;
}

// The lines of a file; a final line feed ends the last line, and carriage returns before line
// feeds are dropped.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    // For example, "a\r\nb\n" gives "a" and "b", with no empty line after the final line feed.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The caller must pass at least N bytes; the size checks in the parsers ensure this.
template <size_t N>
void copy_into(std::array<uint8_t, N>& out, std::string_view bytes)
{
    std::memcpy(out.data(), bytes.data(), N);
}

}

std::string key_id_text(const std::array<uint8_t, 8>& key_id)
{
    // minisign stores the id little-endian and prints it as a number.
    std::string text;
    // For example, the stored bytes 01 02 03 04 05 06 07 08 print as 0807060504030201.
    for (size_t index = key_id.size(); index-- > 0;)
        text += fmt::format("{:02X}", key_id[index]);
    return text;
}

Result<PublicKey> parse_public_key(std::string_view base64_file)
{
    // The key is base64 text of a two-line file, and that file's second line is base64 again.
    std::string file = TRY(decode_base64(base64_file, "update public key"));
    auto lines = lines_of(file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix))
        return fail(std::string("the update public key is not a minisign public-key file"));
    std::string bytes = TRY(decode_base64(lines[1], "update public key's key line"));
    // The 42 bytes are the two-letter algorithm "Ed", the 8-byte key id and the 32-byte key.
    if (bytes.size() != 42 || !bytes.starts_with("Ed"))
        return fail(std::string("the update public key is not an Ed25519 minisign key"));
    PublicKey key;
    copy_into(key.key_id, std::string_view(bytes).substr(2, 8));
    copy_into(key.key, std::string_view(bytes).substr(10, 32));
    return key;
}

Result<Signature> parse_signature(std::string_view base64_file)
{
    std::string file = TRY(decode_base64(base64_file, "update signature"));
    auto lines = lines_of(file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return fail(std::string("the update signature is not a minisign signature file"));
    std::string bytes = TRY(decode_base64(lines[1], "update signature's signature line"));
    Signature signature;
    // The 74 bytes are the two-letter algorithm, the 8-byte key id and the 64-byte signature.
    if (bytes.size() != 74 || !(bytes.starts_with("Ed") || bytes.starts_with("ED")))
        return fail(std::string("the update signature is not an Ed25519 minisign signature"));
    signature.prehashed = bytes.starts_with("ED");
    copy_into(signature.key_id, std::string_view(bytes).substr(2, 8));
    copy_into(signature.signature, std::string_view(bytes).substr(10, 64));
    // Only the text after the prefix is kept, and the global signature covers exactly these bytes.
    signature.trusted_comment = lines[2].substr(trusted_prefix.size());
    std::string global = TRY(decode_base64(lines[3], "update signature's global signature"));
    if (global.size() != 64)
        return fail(std::string("the update signature's global signature has the wrong length"));
    copy_into(signature.global_signature, global);
    return signature;
}

Status verify_signature(const PublicKey& key, const Signature& signature, std::span<const uint8_t> message)
{
    if (!sodium_ready())
        return fail(std::string("the signature library could not be initialised"));
    // Comparing the ids first gives a clear message when the package was signed with another key.
    if (signature.key_id != key.key_id) {
        return fail(fmt::format("the update was signed with key {}, not with the trusted key {}",
            key_id_text(signature.key_id), key_id_text(key.key_id)));
    }
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const uint8_t> signed_bytes = message;
    if (signature.prehashed) {
        // Without a key, generichash is BLAKE2b, and BYTES_MAX makes it the 64-byte digest that
        // the prehashed form signs.
        crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
        signed_bytes = digest;
    }
    if (crypto_sign_verify_detached(
            signature.signature.data(), signed_bytes.data(), signed_bytes.size(), key.key.data())
        != 0)
        return fail(std::string("the update package does not match its signature"));
    // The global message is the 64 signature bytes followed by the trusted comment.
    std::vector<uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(
            signature.global_signature.data(), global_message.data(), global_message.size(), key.key.data())
        != 0)
        return fail(std::string("the update signature's trusted comment does not match its signature"));
    return {};
}

}
