#include "engine/ssh/known_hosts_match.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace kv::engine {

namespace {

enum class Marker {
    None,
    Revoked,
    CertAuthority
};

struct Entry {
    Marker marker = Marker::None;
    std::string_view hosts;
    std::string_view type;
    std::string key;
};

constexpr std::string_view blanks = " \t";

std::string_view skip_blanks(std::string_view text)
{
    size_t start = text.find_first_not_of(blanks);
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// The next blank-delimited field, removed from text with the blanks after it.
std::string_view take_field(std::string_view& text)
{
    size_t end = text.find_first_of(blanks);
    std::string_view field = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : skip_blanks(text.substr(end));
    return field;
}

std::optional<std::string> decode_base64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return std::nullopt;
    // The decoder counts the padding as zero bytes.
    const size_t padding = text.size() - 1 - text.find_last_not_of('=');
    bytes.resize(static_cast<size_t>(length) - std::min<size_t>(padding, 2));
    return bytes;
}

std::string encode_base64(std::string_view bytes)
{
    std::string text((bytes.size() + 2) / 3 * 4 + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

// The key type named inside a key blob (a length-prefixed string first).
std::string_view blob_type(std::string_view blob)
{
    if (blob.size() < 4)
        return {};
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length = length << 8 | static_cast<unsigned char>(blob[i]);
    if (length > blob.size() - 4)
        return {};
    return blob.substr(4, length);
}

// The key types OpenSSH reads in known_hosts, plain and certified; a line of any other type is
// skipped.
bool known_key_type(std::string_view type)
{
    static constexpr std::string_view types[] = {"ssh-ed25519", "ssh-rsa", "ssh-dss", "ecdsa-sha2-nistp256",
        "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "sk-ecdsa-sha2-nistp256@openssh.com",
        "sk-ssh-ed25519@openssh.com", "ssh-ed25519-cert-v01@openssh.com", "ssh-rsa-cert-v01@openssh.com",
        "ssh-dss-cert-v01@openssh.com", "ecdsa-sha2-nistp256-cert-v01@openssh.com",
        "ecdsa-sha2-nistp384-cert-v01@openssh.com", "ecdsa-sha2-nistp521-cert-v01@openssh.com",
        "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", "sk-ssh-ed25519-cert-v01@openssh.com"};
    for (std::string_view known : types) {
        if (type == known)
            return true;
    }
    return false;
}

// Markers are followed by blanks; two markers on one line, or an unknown one, spoil the line.
std::optional<Marker> take_marker(std::string_view& line)
{
    if (!line.starts_with('@'))
        return Marker::None;
    std::string_view word = take_field(line);
    if (line.starts_with('@'))
        return std::nullopt;
    if (word == "@revoked")
        return Marker::Revoked;
    if (word == "@cert-authority")
        return Marker::CertAuthority;
    return std::nullopt;
}

std::optional<Entry> parse_line(std::string_view line)
{
    line = skip_blanks(line);
    if (line.empty() || line.starts_with('#'))
        return std::nullopt;
    Entry entry;
    auto marker = take_marker(line);
    if (!marker)
        return std::nullopt;
    entry.marker = *marker;
    entry.hosts = take_field(line);
    entry.type = take_field(line);
    std::string_view encoded = take_field(line);
    if (entry.hosts.empty() || !known_key_type(entry.type))
        return std::nullopt;
    auto key = decode_base64(encoded);
    // A key that names another type than the line does is not read, as OpenSSH does not.
    if (!key || blob_type(*key) != entry.type)
        return std::nullopt;
    entry.key = std::move(*key);
    return entry;
}

// "*" any run of characters, "?" any one character, anything else itself.
bool match_pattern(std::string_view text, std::string_view pattern)
{
    size_t t = 0, p = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = lower_ascii(c);
    return result;
}

// OpenSSH copies each pattern into a buffer of this size and matches nothing when one is longer.
constexpr size_t longest_pattern = 1022;

// True when a pattern of the list matches and no negated one does; name is in lower case.
bool match_host_list(std::string_view name, std::string_view list)
{
    bool positive = false;
    for (;;) {
        size_t comma = list.find(',');
        std::string_view pattern = list.substr(0, comma);
        bool negated = pattern.starts_with('!');
        if (negated)
            pattern.remove_prefix(1);
        if (pattern.size() > longest_pattern)
            return false;
        if (match_pattern(name, lowered(pattern))) {
            if (negated)
                return false;
            positive = true;
        }
        if (comma == std::string_view::npos)
            return positive;
        list.remove_prefix(comma + 1);
    }
}

constexpr std::string_view hash_magic = "|1|";
constexpr size_t sha1_length = 20;

// A hashed name is HMAC-SHA1 of the name keyed with the salt; it matches when it reads exactly
// as OpenSSH would write it for this name.
bool match_hashed(std::string_view name, std::string_view hashed)
{
    std::string_view rest = hashed.substr(hash_magic.size());
    size_t bar = rest.find('|');
    if (bar == std::string_view::npos)
        return false;
    auto salt = decode_base64(rest.substr(0, bar));
    if (!salt || salt->size() != sha1_length)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
            reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &digest_length)
        == nullptr)
        return false;
    std::string expected = std::string(hash_magic) + encode_base64(*salt) + "|"
        + encode_base64(std::string_view(reinterpret_cast<const char*>(digest), digest_length));
    return expected == hashed;
}

bool names_host(std::string_view hosts, std::string_view name)
{
    if (hosts.starts_with(hash_magic))
        return match_hashed(name, hosts);
    return match_host_list(name, hosts);
}

}

KnownHostVerdict match_known_hosts(std::string_view text, std::string_view name, std::string_view key)
{
    const std::string host = lowered(name);
    bool listed = false;
    bool other_key = false;
    bool revoked = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        auto entry = parse_line(line);
        if (!entry || entry->marker == Marker::CertAuthority || !names_host(entry->hosts, host))
            continue;
        const bool same_key = entry->key == key;
        if (entry->marker == Marker::Revoked)
            revoked = revoked || same_key;
        else if (same_key)
            listed = true;
        else
            other_key = true;
    }
    if (revoked)
        return KnownHostVerdict::Revoked;
    if (listed)
        return KnownHostVerdict::Listed;
    return other_key ? KnownHostVerdict::OtherKey : KnownHostVerdict::Unlisted;
}

}
