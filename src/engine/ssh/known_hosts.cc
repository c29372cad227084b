/*
 * Checks a server's host key against the known_hosts file and records hosts not yet listed.
 * verify_host_key takes the key from the session and reads the file whole; a missing file reads as
 * empty. match_known_hosts gives the verdict. Only for an unlisted host is an entry built with
 * libssh2's known-hosts list, rendered as an OpenSSH line and appended. Each failure becomes one
 * message naming host and port, and file failures also name the path.
 */
#include "engine/ssh/known_hosts.h"

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file.h"
#include "base/file_descriptor.h"
#include "base/home_directory.h"
#include "base/write_all.h"
#include "engine/ssh/error.h"
#include "engine/ssh/known_hosts_match.h"

namespace kv::engine {

namespace {

struct KnownHostsDeleter {
    void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};
using KnownHosts = std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsDeleter>;

std::string key_differs_message(const std::string& host, std::uint16_t port)
{
    return fmt::format("호스트 키가 known_hosts에 기록된 키와 다릅니다 ({}:{})", host, port);
}

std::string key_unreadable_message(const std::string& host, std::uint16_t port, std::string_view cause)
{
    return fmt::format("서버 호스트 키를 읽을 수 없습니다 ({}:{}): {}", host, port, cause);
}

std::string file_message(const std::string& host, std::uint16_t port, const std::filesystem::path& path,
    std::string_view cause)
{
    return fmt::format("known_hosts 파일을 읽거나 기록할 수 없습니다 ({}:{}): {}: {}", host, port, path.string(),
        cause);
}

// libssh2 names host key types in two different enumerations.
int known_host_key_bits(int host_key_type)
{
    // A type with no known-hosts counterpart gives 0, which verify_host_key refuses before adding
    // an entry.
    switch (host_key_type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default:
        return 0;
    }
}

Result<std::string> entry_line(LIBSSH2_KNOWNHOSTS* hosts, libssh2_knownhost* entry, LIBSSH2_SESSION* session)
{
    // Starts at 4096 bytes and doubles on BUFFER_TOO_SMALL. A shortfall once the buffer is past 1
    // MiB is an error, so the buffer never exceeds 2 MiB.
    std::string line(4096, '\0');
    for (;;) {
        std::size_t length = 0;
        int rc = libssh2_knownhost_writeline(hosts, entry, line.data(), line.size(), &length,
            LIBSSH2_KNOWNHOST_FILE_OPENSSH);
        if (rc == 0) {
            line.resize(length);
            return line;
        }
        if (rc != LIBSSH2_ERROR_BUFFER_TOO_SMALL || line.size() > (1u << 20))
            return fail(ssh_library_error(session));
        line.resize(line.size() * 2);
    }
}

// Far above any real known hosts file.
constexpr size_t known_hosts_limit = size_t(16) << 20;

// Appends rather than rewriting the whole file, so that the user's comments and the lines
// that were read stay exactly as they were.
Status append_line(const std::filesystem::path& path, std::string line)
{
    const std::filesystem::path directory = path.parent_path();
    // Creates only the last directory level, with mode 0700, and uses an existing one as it is.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(base::os_error_text(errno));
    base::FileDescriptor file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (file.get() < 0)
        return fail(base::os_error_text(errno));
    struct stat status {};
    char last = '\n';
    // When the file's last byte is not a newline, one goes before the entry so it does not join
    // the user's last line. If stat or the read fails, last stays '\n' and nothing is added.
    if (::fstat(file.get(), &status) == 0 && status.st_size > 0
        && ::pread(file.get(), &last, 1, status.st_size - 1) == 1 && last != '\n')
        line.insert(line.begin(), '\n');
    Status written = base::write_all(file.get(), line);
    // A close error is reported only when the write itself succeeded; otherwise the write's error
    // is returned.
    if (file.close() != 0 && written)
        return fail(base::os_error_text(errno));
    return written;
}

}

std::string known_hosts_name(std::string_view host, std::uint16_t port)
{
    // Example: port 22 gives "example.org", while port 2222 gives "[example.org]:2222".
    if (port == 22)
        return std::string(host);
    return fmt::format("[{}]:{}", host, port);
}

Result<std::filesystem::path> known_hosts_path()
{
    return TRY(base::home_directory()) / ".ssh" / "known_hosts";
}

Status verify_host_key(LIBSSH2_SESSION* session, const std::string& host, std::uint16_t port)
{
    std::size_t key_length = 0;
    int key_type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
    const char* key = libssh2_session_hostkey(session, &key_length, &key_type);
    // Without a key from the handshake there is nothing to compare, so the check fails before any
    // file is touched.
    if (key == nullptr || key_length == 0)
        return fail(key_unreadable_message(host, port, ssh_library_error(session)));

    auto found = known_hosts_path();
    if (!found)
        return fail(fmt::format("known_hosts 파일을 읽거나 기록할 수 없습니다 ({}:{}): {}", host, port, found.error()));
    const std::filesystem::path& path = *found;
    std::string text;
    struct stat status {};
    // ENOENT leaves text empty, so the host is Unlisted and gets appended; any other stat error
    // fails.
    if (::stat(path.c_str(), &status) == 0) {
        auto read = base::read_whole_file(path, known_hosts_limit, path.native());
        if (!read)
            return fail(file_message(host, port, path, read.error()));
        text = std::move(*read);
    } else if (errno != ENOENT) {
        return fail(file_message(host, port, path, base::os_error_text(errno)));
    }

    const std::string name = known_hosts_name(host, port);
    // A revoked key and a different listed key end the connect with the same message.
    switch (match_known_hosts(text, name, std::string_view(key, key_length))) {
    case KnownHostVerdict::Listed:
        return {};
    case KnownHostVerdict::Revoked:
    case KnownHostVerdict::OtherKey:
        return fail(key_differs_message(host, port));
    case KnownHostVerdict::Unlisted:
        break;
    }

    // The library writes the new line in the form OpenSSH reads.
    KnownHosts hosts(libssh2_knownhost_init(session));
    if (!hosts)
        return fail(file_message(host, port, path, ssh_library_error(session)));
    const int key_bits = known_host_key_bits(key_type);
    if (key_bits == 0)
        return fail(file_message(host, port, path, fmt::format("unsupported host key type {}", key_type)));
    libssh2_knownhost* entry = nullptr;
    // The entry stores the host name unhashed and the key as raw bytes, which the library encodes
    // when it writes the line.
    const int plain = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
    if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key, key_length, nullptr, 0,
            plain | key_bits, &entry)
        != 0)
        return fail(file_message(host, port, path, ssh_library_error(session)));
    auto line = entry_line(hosts.get(), entry, session);
    if (!line)
        return fail(file_message(host, port, path, line.error()));
    // The file is written only after the line was rendered in full, so an earlier failure leaves
    // it untouched.
    if (auto appended = append_line(path, std::move(*line)); !appended)
        return fail(file_message(host, port, path, appended.error()));
    return {};
}

}
