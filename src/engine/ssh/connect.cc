#include "engine/ssh/connect.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/home_directory.h"
#include "base/trim.h"
#include "engine/ssh/error.h"
#include "engine/ssh/known_hosts.h"
#include "engine/ssh/socket.h"

namespace kv::engine {

namespace {

constexpr std::string_view password_method = "password";

bool has_nul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// The talk with the server up to authentication, in non-blocking mode so that every wait
// for the server ends at the limit's deadline or at a cancel.
class Dialogue {
public:
    Dialogue(const SshSession& session, const ConnectLimit& limit)
        : session_(session.raw())
        , socket_(session.socket())
        , limit_(limit)
    {
        libssh2_session_set_blocking(session_, 0);
    }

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
            outcome_ = wait_for_socket_until(socket_, blocked_events(), limit_);
            if (outcome_ != SocketWait::Ready)
                return LIBSSH2_ERROR_TIMEOUT;
        }
    }

    // The message of a failed step: the step's own, unless the wait gave up.
    std::string failure(std::string step_message, std::string_view cancelled_text) const
    {
        if (outcome_ == SocketWait::Cancelled)
            return std::string(cancelled_text);
        if (outcome_ == SocketWait::TimedOut)
            return fmt::format("SSH 핸드셰이크 실패: {}",
                ssh_library_error(LIBSSH2_ERROR_TIMEOUT,
                    fmt::format("no answer from the server within {} s", ssh_connect_limit.count())));
        return step_message;
    }

private:
    short blocked_events() const
    {
        const int directions = libssh2_session_block_directions(session_);
        short events = 0;
        if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
            events |= POLLIN;
        if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
            events |= POLLOUT;
        return events == 0 ? POLLIN | POLLOUT : events;
    }

    LIBSSH2_SESSION* session_;
    int socket_;
    ConnectLimit limit_;
    SocketWait outcome_ = SocketWait::Ready;
};

Status authenticate_by_password(
    Dialogue& talk, LIBSSH2_SESSION* session, const records::SshRuntime& settings, std::string_view cancelled_text)
{
    const std::string_view password = settings.password ? std::string_view(*settings.password) : std::string_view();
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

Status authenticate_by_key(
    Dialogue& talk, LIBSSH2_SESSION* session, const records::SshRuntime& settings, std::string_view cancelled_text)
{
    auto found = key_file_path(settings);
    if (!found)
        return fail(fmt::format("키 인증 실패: {}", found.error()));
    const std::string& key_path = *found;
    if (has_nul(settings.username) || has_nul(key_path))
        return fail(fmt::format("키 인증 실패 ({}): {}", key_path, ssh_nul_argument_error()));
    if (talk.run([&] {
            return libssh2_userauth_publickey_fromfile_ex(session, settings.username.data(),
                static_cast<unsigned>(settings.username.size()), nullptr, key_path.c_str(), nullptr);
        })
        != 0)
        return fail(
            talk.failure(fmt::format("키 인증 실패 ({}): {}", key_path, ssh_library_error(session)), cancelled_text));
    return {};
}

ConnectLimit limit_from_now(const std::atomic<bool>* cancel_requested)
{
    return ConnectLimit{std::chrono::steady_clock::now() + ssh_connect_limit, cancel_requested};
}

Result<SshSession> connect_with(
    const records::SshRuntime& settings, const std::atomic<bool>* cancel_requested, std::string_view cancelled_text)
{
    ensure_ssh_library();

    auto socket = connect_tcp(settings.host, settings.port, limit_from_now(cancel_requested));
    if (!socket && cancel_requested != nullptr && cancel_requested->load())
        return fail(std::string(cancelled_text));
    if (!socket)
        return fail(fmt::format("TCP 연결 실패 ({}:{}): {}", settings.host, settings.port, socket.error()));

    SshSession session(std::move(*socket));
    LIBSSH2_SESSION* raw = session.raw();
    if (raw == nullptr)
        return fail(fmt::format("SSH 세션 생성 실패: {}",
            ssh_library_error(LIBSSH2_ERROR_ALLOC, "could not allocate a library session")));

    Dialogue talk(session, limit_from_now(cancel_requested));
    if (talk.run([&] { return libssh2_session_handshake(raw, session.socket()); }) != 0)
        return fail(talk.failure(fmt::format("SSH 핸드셰이크 실패: {}", ssh_library_error(raw)), cancelled_text));

    TRY(verify_host_key(raw, settings.host, settings.port));

    if (settings.auth_method == password_method)
        TRY(authenticate_by_password(talk, raw, settings, cancelled_text));
    else
        TRY(authenticate_by_key(talk, raw, settings, cancelled_text));

    if (libssh2_userauth_authenticated(raw) != 1)
        return fail("SSH 인증에 실패했습니다.");
    libssh2_session_set_blocking(raw, 1);
    return session;
}
}

records::SshRuntime with_run_defaults(records::SshRuntime settings)
{
    if (settings.port == 0)
        settings.port = 22;
    if (settings.auth_method.empty())
        settings.auth_method = "key";
    return settings;
}

Result<std::string> key_file_path(const records::SshRuntime& settings)
{
    if (settings.private_key_path && !base::trim_view(*settings.private_key_path).empty())
        return *settings.private_key_path;
    const std::filesystem::path ssh_directory = TRY(base::home_directory()) / ".ssh";
    const std::filesystem::path ed25519 = ssh_directory / "id_ed25519";
    struct stat status {};
    if (::stat(ed25519.c_str(), &status) == 0)
        return ed25519.string();
    return (ssh_directory / "id_rsa").string();
}

Result<SshSession> connect_ssh(const records::SshRuntime& settings)
{
    return connect_with(settings, nullptr, {});
}

Result<SshSession> connect_ssh(const records::SshRuntime& settings, const RunCancel& cancel)
{
    return connect_with(settings, &cancel.requested, cancel.text);
}
}
