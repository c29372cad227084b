// known_hosts lines read as OpenSSH reads them, without a server.
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/ssh/known_hosts_match.h"

namespace kv::engine {
namespace {

using enum KnownHostVerdict;

// Two ed25519 key blobs, 32 bytes of 'a' and of 'b'; the host presents the first.
constexpr std::string_view key_a = "AAAAC3NzaC1lZDI1NTE5AAAAIGFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh";
// The presented key carries key_a's bytes, so key_b on a matching line yields OtherKey rather than
// Listed.
constexpr std::string_view key_b = "AAAAC3NzaC1lZDI1NTE5AAAAIGJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJi";

std::string presented_key()
{
    // The key in SSH wire form: a four-byte big-endian length 11, "ssh-ed25519", length 32, then
    // the 32 key bytes. The explicit 19 covers the first three fields (4 + 11 + 4), since the
    // literal holds NULs and would otherwise stop at the first one.
    return std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, 'a');
}

// A known_hosts key field: type, then base64 blob.
std::string ed25519(std::string_view key)
{
    return fmt::format("ssh-ed25519 {}", key);
}

// One table row: what labels a failure, text is the whole known_hosts content, name is the host
// looked up, verdict the expected answer.
struct Case {
    const char* what;
    std::string text;
    std::string_view name;
    KnownHostVerdict verdict;
};

// The name looked up in most cases, bracketed with its port.
constexpr std::string_view bed_name = "[127.0.0.1]:2222";
// HMAC-SHA1 names, salt 01..14 (hex): of "[127.0.0.1]:2222" and of "example.test".
constexpr std::string_view hashed_bed = "|1|AQIDBAUGBwgJCgsMDQ4PEBESExQ=|6nwC5rG6k7vxYwKIoAwPZGhI1VE=";
// Shares hashed_bed's salt; it also matches "EXAMPLE.test", so the looked-up name is lowercased
// before being hashed.
constexpr std::string_view hashed_example = "|1|AQIDBAUGBwgJCgsMDQ4PEBESExQ=|0RREpFB6Y+osEv0HW8DJ6cjwmiM=";
// The same name hashed with a 19-byte salt, which OpenSSH does not read.
constexpr std::string_view hashed_short_salt = "|1|AQIDBAUGBwgJCgsMDQ4PEBESEw==|EjJOSO0oCKdwqjwQgKJrzgQEZos=";

// Checks match_known_hosts against a table of single-file cases, each with the name looked up and
// the verdict expected.
TEST(KnownHostsMatch, LinesAreReadAsOpenSshReadsThem)
{
    const std::string a = ed25519(key_a);
    const std::string b = ed25519(key_b);
    const Case cases[] = {
        {"exact name, same key", fmt::format("{} {}\n", bed_name, a), bed_name, Listed},
        {"exact name, other key", fmt::format("{} {}\n", bed_name, b), bed_name, OtherKey},
        {"another host", fmt::format("[127.0.0.2]:2222 {}\n", b), bed_name, Unlisted},
        {"bare host is port 22 only", fmt::format("127.0.0.1 {}\n", b), bed_name, Unlisted},
        {"star pattern, other key", fmt::format("[127.0.0.*]:2222 {}\n", b), bed_name, OtherKey},
        {"question mark, same key", fmt::format("[127.0.0.?]:2222 {}\n", a), bed_name, Listed},
        {"question mark is one character", fmt::format("[127.0.0.?]:2222 {}\n", b), "[127.0.0.10]:2222",
            Unlisted},
        {"star after a false start", fmt::format("[*.1]:* {}\n", b), "[10.1.1.1]:2222", OtherKey},
        {"star alone", fmt::format("* {}\n", b), bed_name, OtherKey},
        {"comma list", fmt::format("a.example,{} {}\n", bed_name, a), bed_name, Listed},
        {"negation excludes the line", fmt::format("*,!{} {}\n", bed_name, b), bed_name, Unlisted},
        {"negation first", fmt::format("!{},* {}\n", bed_name, b), bed_name, Unlisted},
        {"negation excludes even an exact name", fmt::format("!{},{} {}\n", bed_name, bed_name, a), bed_name,
            Unlisted},
        {"negation of another host", fmt::format("!other.example,[127.0.0.*]:2222 {}\n", b), bed_name, OtherKey},
        {"negated pattern", fmt::format("!*.example,* {}\n", b), "db.example", Unlisted},
        {"case of the pattern", fmt::format("EXAMPLE.Test {}\n", b), "example.test", OtherKey},
        {"case of the name", fmt::format("example.* {}\n", b), "Example.TEST", OtherKey},
        {"a pattern too long for OpenSSH spoils its list",
            fmt::format("*,{} {}\n", std::string(1023, 'x'), b), bed_name, Unlisted},
        {"blanks, tabs, comment, CR", fmt::format("  \t{}\tssh-ed25519   {} my server\r\n", bed_name, key_a),
            bed_name, Listed},
        {"commented out", fmt::format("# {} {}\n", bed_name, b), bed_name, Unlisted},
        {"key type differs from the blob's", fmt::format("{} ssh-rsa {}\n", bed_name, key_b), bed_name,
            Unlisted},
        {"key that is not base64", fmt::format("{} ssh-ed25519 AAAA!!!!\n", bed_name), bed_name, Unlisted},
        {"no key", fmt::format("{} ssh-ed25519\n", bed_name), bed_name, Unlisted},
        {"key type OpenSSH does not know", fmt::format("{} ssh-foo AAAAB3NzaC1mb28=\n", bed_name), bed_name,
            Unlisted},
        {"one good line among others",
            fmt::format("stray\n{} {}\nother.example {}\n{} {}", bed_name, b, a, bed_name, a), bed_name, Listed},
        {"revoked key", fmt::format("@revoked * {}\n", a), bed_name, Revoked},
        {"revoked wins over a listed key", fmt::format("{} {}\n@revoked\t{} {}\n", bed_name, a, bed_name, a),
            bed_name, Revoked},
        {"revoked for another host", fmt::format("@revoked other.example {}\n", a), bed_name, Unlisted},
        {"revoked other key", fmt::format("@revoked * {}\n{} {}\n", b, bed_name, a), bed_name, Listed},
        {"revoked other key alone is no listing", fmt::format("@revoked * {}\n", b), bed_name, Unlisted},
        {"hashed revoked", fmt::format("@revoked {} {}\n{} {}\n", hashed_bed, a, bed_name, a), bed_name, Revoked},
        {"markers are case-sensitive", fmt::format("@Revoked * {}\n", a), bed_name, Unlisted},
        {"two markers spoil the line", fmt::format("@revoked @revoked * {}\n", a), bed_name, Unlisted},
        {"unknown marker", fmt::format("@bogus * {}\n", b), bed_name, Unlisted},
        {"certificate authority, other key", fmt::format("@cert-authority * {}\n", b), bed_name, Unlisted},
        {"certificate authority, same key", fmt::format("@cert-authority * {}\n", a), bed_name, Unlisted},
        {"hashed, same key", fmt::format("{} {}\n", hashed_bed, a), bed_name, Listed},
        {"hashed, other key", fmt::format("{} {}\n", hashed_bed, b), bed_name, OtherKey},
        {"hashed for another host", fmt::format("{} {}\n", hashed_example, b), bed_name, Unlisted},
        {"hashed name in lower case", fmt::format("{} {}\n", hashed_example, b), "EXAMPLE.test", OtherKey},
        {"hashed with a short salt", fmt::format("{} {}\n", hashed_short_salt, b), bed_name, Unlisted},
    };
    // Every case uses the same presented key; a failure prints the case's label and its file text.
    for (const Case& c : cases)
        EXPECT_EQ(match_known_hosts(c.text, c.name, presented_key()), c.verdict) << c.what << "\n"
                                                                                 << c.text;
}

}
}
