/*
 * Connects to an SSH server and returns an authenticated session: a TCP connect under a deadline,
 * a library session, the algorithm offer, the handshake, the host key check and then password or
 * key authentication, in that order. Dialogue keeps the session non-blocking and attached to a
 * HandshakeWatch for its lifetime. Each library step goes through run, which repeats it on EAGAIN
 * and polls the socket until the limit's deadline or a cancel. failure turns a failed step into a
 * cancel, time-out or banner message from the last wait and the watch's state. The session is
 * switched back to blocking mode before it is returned.
 */
#include "engine/ssh/connect.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file.h"
#include "base/home_directory.h"
#include "base/trim.h"
#include "engine/ssh/algorithms.h"
#include "engine/ssh/error.h"
#include "engine/ssh/handshake_watch.h"
#include "engine/ssh/known_hosts.h"
#include "engine/ssh/socket.h"

namespace kv::engine {

namespace {

// Only this exact value selects password authentication; every other value, the "key" default
// included, goes to key authentication.
constexpr std::string_view password_method = "password";

bool has_nul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// The talk with the server up to authentication, in non-blocking mode so that every wait
// for the server ends at the limit's deadline or at a cancel, and under a handshake watch so
// that a server that keeps sending does not hold the library's loops past them either.
class Dialogue {
public:
    Dialogue(SshSession& session, const ConnectLimit& limit)
        : session_(session)
        , limit_(limit)
        , watch_(limit)
    {
        // The destructor does not restore blocking mode; connect_with sets it back itself once
        // authentication succeeds, and on failure the session is dropped anyway.
        libssh2_session_set_blocking(session_.raw(), 0);
        session_.watch_handshake(&watch_);
    }
    // The session is detached from the watch here because the watch is a member and dies with the
    // dialogue.
    ~Dialogue() { session_.watch_handshake(nullptr); }
    Dialogue(const Dialogue&) = delete;
    Dialogue& operator=(const Dialogue&) = delete;

    // Repeats one library step while it would block, waiting for the socket in the direction
    // the library is blocked on. Gives the step's result, or the time-out code when the wait
    // gave up.
    template <typename Step>
    int run(Step step)
    {
        for (;;) {
            const int result = step();
            if (result != LIBSSH2_ERROR_EAGAIN)
                return result;
            // The outcome is kept so that failure can tell a cancel or a time-out from the step's
            // own error; a later wait that succeeds sets it back to Ready.
            outcome_ = wait_for_socket_until(session_.socket(), blocked_events(), limit_);
            // A cancel and a time-out both come back as the time-out code; failure reads outcome_
            // to tell them apart.
            if (outcome_ != SocketWait::Ready)
                return LIBSSH2_ERROR_TIMEOUT;
        }
    }

    // The message of a failed step: the step's own, unless the wait or the watch gave up.
    std::string failure(std::string step_message, std::string_view cancelled_text) const
    {
        // The cancel is checked first, so a cancel that coincides with a time-out reads as a
        // cancel.
        if (outcome_ == SocketWait::Cancelled || watch_.stop() == HandshakeWatch::Stop::Cancelled)
            return std::string(cancelled_text);
        if (watch_.stop() == HandshakeWatch::Stop::TooMuchBeforeBanner)
            return handshake_message(LIBSSH2_ERROR_BANNER_RECV,
                fmt::format("more than {} bytes from the server before its SSH banner", pre_banner_limit));
        if (outcome_ == SocketWait::TimedOut || watch_.stop() == HandshakeWatch::Stop::TimedOut) {
            // Bytes came but no banner: the server talks, but not SSH. With no bytes at all the
            // message is the plain no-answer one.
            if (!watch_.banner_seen() && watch_.bytes_before_banner() > 0)
                return handshake_message(LIBSSH2_ERROR_TIMEOUT,
                    fmt::format("no SSH banner from the server within {} s", ssh_connect_limit.count()));
            return handshake_message(LIBSSH2_ERROR_TIMEOUT,
                fmt::format("no answer from the server within {} s", ssh_connect_limit.count()));
        }
        return step_message;
    }

    // The message of a failed handshake step: a key exchange without a shared algorithm names
    // the kind.
    std::string handshake_failure(std::string_view cancelled_text) const
    {
        LIBSSH2_SESSION* raw = session_.raw();
        if (ssh_last_code(raw) == LIBSSH2_ERROR_KEX_FAILURE) {
            // The names are looked up in what the watch kept after the banner; when none is found,
            // the generic handshake message is used.
            if (auto unmatched = unmatched_algorithm(watch_.after_banner()))
                return fmt::format("SSH 핸드셰이크 실패: {}", *unmatched);
        }
        return failure(handshake_message(raw), cancelled_text);
    }

private:
    static std::string handshake_message(LIBSSH2_SESSION* session)
    {
        return fmt::format("SSH 핸드셰이크 실패: {}", ssh_library_error(session));
    }
    static std::string handshake_message(int code, std::string_view text)
    {
        return fmt::format("SSH 핸드셰이크 실패: {}", ssh_library_error(code, text));
    }

    short blocked_events() const
    {
        const int directions = libssh2_session_block_directions(session_.raw());
        short events = 0;
        if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
            events |= POLLIN;
        if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
            events |= POLLOUT;
        // With no direction reported, it waits both ways instead of polling with no events, which
        // would only end at the deadline.
        return events == 0 ? POLLIN | POLLOUT : events;
    }

    SshSession& session_;
    ConnectLimit limit_;
    HandshakeWatch watch_;
    SocketWait outcome_ = SocketWait::Ready;
};

Status authenticate_by_password(
    Dialogue& talk, LIBSSH2_SESSION* session, const records::SshRuntime& settings, std::string_view cancelled_text)
{
    // A missing password is sent as an empty one.
    const std::string_view password = settings.password ? std::string_view(*settings.password) : std::string_view();
    // A text with an embedded NUL is refused before it reaches the library.
    if (has_nul(settings.username) || has_nul(password))
        return fail(fmt::format("비밀번호 인증 실패: {}", ssh_nul_argument_error()));
    if (talk.run([&] {
            return libssh2_userauth_password_ex(session, settings.username.data(),
                static_cast<unsigned>(settings.username.size()), password.data(),
                static_cast<unsigned>(password.size()), nullptr);
        })
        != 0)
        return fail(talk.failure(fmt::format("비밀번호 인증 실패: {}", ssh_library_error(session)), cancelled_text));
    return {};
}

// A key that others may read is one OpenSSH refuses; it is used, with a warning.
void warn_of_open_key(const base::FileDescriptor& key, const std::string& key_path, const ConnectWarning& warn)
{
    struct stat status {};
    // 077 keeps the group and other bits: a key with mode 0644 gives 044 and is warned of as 0644,
    // while 0600 gives 0 and passes silently. When fstat fails, no warning is given.
    if (::fstat(key.get(), &status) != 0 || (status.st_mode & 077) == 0)
        return;
    warn(fmt::format("⚠ 개인 키 파일을 다른 사용자도 읽을 수 있습니다 (권한 {:04o}): {} — OpenSSH는 이런 키를 "
                     "거부합니다. chmod 600 으로 권한을 좁히세요\n",
        status.st_mode & 07777, key_path));
}

// The key is read like every other file from outside: only a regular file, within a limit,
// without waiting on a FIFO or a device; the library gets the bytes. A failure reads as the
// library's own file error would.
Result<std::string> read_private_key(const std::string& key_path, const ConnectWarning& warn)
{
    auto unreadable = [&](std::string_view why) {
        return fail(fmt::format("키 인증 실패 ({}): {}", key_path, ssh_library_error(LIBSSH2_ERROR_FILE, why)));
    };
    // The permission check and the read go through the same open descriptor, so the mode that is
    // checked belongs to the bytes that are read.
    auto key = base::open_regular(key_path, O_RDONLY, 0, key_path);
    if (!key)
        return unreadable(key.error());
    warn_of_open_key(*key, key_path, warn);
    auto bytes = base::read_open_file(key->get(), private_key_limit, key_path);
    if (!bytes)
        return unreadable(bytes.error());
    return bytes;
}

Status authenticate_by_key(Dialogue& talk, LIBSSH2_SESSION* session, const records::SshRuntime& settings,
    std::string_view cancelled_text, const ConnectWarning& warn)
{
    auto found = key_file_path(settings);
    if (!found)
        return fail(fmt::format("키 인증 실패: {}", found.error()));
    const std::string& key_path = *found;
    if (has_nul(settings.username) || has_nul(key_path))
        return fail(fmt::format("키 인증 실패 ({}): {}", key_path, ssh_nul_argument_error()));
    // An unreadable key fails here with the key's path in the message, before any authentication
    // request.
    const std::string key = TRY(read_private_key(key_path, warn));
    if (talk.run([&] {
            // The key goes from memory with no public key and no passphrase, so an encrypted key
            // fails in the library.
            return libssh2_userauth_publickey_frommemory(session, settings.username.data(), settings.username.size(),
                nullptr, 0, key.data(), key.size(), nullptr);
        })
        != 0)
        return fail(
            talk.failure(fmt::format("키 인증 실패 ({}): {}", key_path, ssh_library_error(session)), cancelled_text));
    return {};
}

ConnectLimit limit_from_now(const std::atomic<bool>* cancel_requested)
{
    // Each call starts a fresh span of ssh_connect_limit, so the TCP connect and the dialogue each
    // get the whole span.
    return ConnectLimit{std::chrono::steady_clock::now() + ssh_connect_limit, cancel_requested};
}

void warn_on_stderr(std::string_view line)
{
    std::fputs(std::string(line).c_str(), stderr);
}

Result<SshSession> connect_with(const records::SshRuntime& settings, const std::atomic<bool>* cancel_requested,
    std::string_view cancelled_text, const ConnectWarning& warn)
{
    ensure_ssh_library();

    auto socket = connect_tcp(settings.host, settings.port, limit_from_now(cancel_requested));
    // When the connect failed while a cancel is requested, the cancel text replaces the TCP error.
    if (!socket && cancel_requested != nullptr && cancel_requested->load())
        return fail(std::string(cancelled_text));
    if (!socket)
        return fail(fmt::format("TCP 연결 실패 ({}:{}): {}", settings.host, settings.port, socket.error()));

    SshSession session(std::move(*socket));
    LIBSSH2_SESSION* raw = session.raw();
    // A null raw session means the library could not allocate one.
    if (raw == nullptr)
        return fail(fmt::format("SSH 세션 생성 실패: {}",
            ssh_library_error(LIBSSH2_ERROR_ALLOC, "could not allocate a library session")));

    if (!offer_modern_algorithms(raw))
        return fail(fmt::format("SSH 세션 생성 실패: {}", ssh_library_error(raw)));
    // The dialogue starts after the algorithm offer, so the watch and its deadline cover the
    // handshake and authentication only.
    Dialogue talk(session, limit_from_now(cancel_requested));
    if (talk.run([&] { return libssh2_session_handshake(raw, session.socket()); }) != 0)
        return fail(talk.handshake_failure(cancelled_text));

    // The host key is checked before any password or key is sent.
    TRY(verify_host_key(raw, settings.host, settings.port));

    if (settings.auth_method == password_method)
        TRY(authenticate_by_password(talk, raw, settings, cancelled_text));
    else
        TRY(authenticate_by_key(talk, raw, settings, cancelled_text, warn));

    // The session's own state is asked as well, so that a zero result from the step alone does not
    // count as a login.
    if (libssh2_userauth_authenticated(raw) != 1)
        return fail("SSH 인증에 실패했습니다.");
    // Callers get a blocking session, which the channel code expects and switches away from only
    // inside NonBlocking scopes.
    libssh2_session_set_blocking(raw, 1);
    // The session leaves, the watch stays behind with the dialogue.
    session.watch_handshake(nullptr);
    return session;
}
}

records::SshRuntime with_run_defaults(records::SshRuntime settings)
{
    // Zero means unset and becomes the standard SSH port.
    if (settings.port == 0)
        settings.port = 22;
    if (settings.auth_method.empty())
        settings.auth_method = "key";
    return settings;
}

Result<std::string> key_file_path(const records::SshRuntime& settings)
{
    // A path of only blanks counts as unset; a set path is returned as given, untrimmed.
    if (settings.private_key_path && !base::trim_view(*settings.private_key_path).empty())
        return *settings.private_key_path;
    const std::filesystem::path ssh_directory = TRY(base::home_directory()) / ".ssh";
    const std::filesystem::path ed25519 = ssh_directory / "id_ed25519";
    struct stat status {};
    // id_ed25519 wins whenever stat finds it. Otherwise id_rsa is returned without a check, and
    // read_private_key reports it when it is missing.
    if (::stat(ed25519.c_str(), &status) == 0)
        return ed25519.string();
    return (ssh_directory / "id_rsa").string();
}

Result<SshSession> connect_ssh(const records::SshRuntime& settings)
{
    // Without a cancel flag the cancel text is never used, and warnings go to standard error.
    return connect_with(settings, nullptr, {}, warn_on_stderr);
}

Result<SshSession> connect_ssh(const records::SshRuntime& settings, const RunCancel& cancel)
{
    return connect_with(settings, &cancel.requested, cancel.text, warn_on_stderr);
}

Result<SshSession> connect_ssh(const records::SshRuntime& settings, const RunCancel& cancel, const ConnectWarning& warn)
{
    // Same as the other overloads, with warnings sent to the caller's sink instead of standard
    // error.
    return connect_with(settings, &cancel.requested, cancel.text, warn);
}
}
