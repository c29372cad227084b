#include "engine/ssh/connect.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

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

Status authenticate_by_password(LIBSSH2_SESSION* session, const records::SshRuntime& settings)
{
    const std::string_view password = settings.password ? std::string_view(*settings.password) : std::string_view();
    if (has_nul(settings.username) || has_nul(password))
        return fail(fmt::format("비밀번호 인증 실패: {}", ssh_nul_argument_error()));
    if (libssh2_userauth_password_ex(session, settings.username.data(),
            static_cast<unsigned>(settings.username.size()), password.data(), static_cast<unsigned>(password.size()),
            nullptr)
        != 0)
        return fail(fmt::format("비밀번호 인증 실패: {}", ssh_library_error(session)));
    return {};
}

Status authenticate_by_key(LIBSSH2_SESSION* session, const records::SshRuntime& settings)
{
    const std::string key_path = key_file_path(settings);
    if (has_nul(settings.username) || has_nul(key_path))
        return fail(fmt::format("키 인증 실패 ({}): {}", key_path, ssh_nul_argument_error()));
    if (libssh2_userauth_publickey_fromfile_ex(session, settings.username.data(),
            static_cast<unsigned>(settings.username.size()), nullptr, key_path.c_str(), nullptr)
        != 0)
        return fail(fmt::format("키 인증 실패 ({}): {}", key_path, ssh_library_error(session)));
    return {};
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

std::string key_file_path(const records::SshRuntime& settings)
{
    if (settings.private_key_path && !base::trim_view(*settings.private_key_path).empty())
        return *settings.private_key_path;
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return "id_rsa";
    const std::filesystem::path ssh_directory = std::filesystem::path(home) / ".ssh";
    const std::filesystem::path ed25519 = ssh_directory / "id_ed25519";
    struct stat status {};
    if (::stat(ed25519.c_str(), &status) == 0)
        return ed25519.string();
    return (ssh_directory / "id_rsa").string();
}

Result<SshSession> connect_ssh(const records::SshRuntime& settings)
{
    ensure_ssh_library();

    auto socket = connect_tcp(settings.host, settings.port);
    if (!socket)
        return fail(fmt::format("TCP 연결 실패 ({}:{}): {}", settings.host, settings.port, socket.error()));

    LIBSSH2_SESSION* raw = libssh2_session_init();
    SshSession session(*socket, raw);
    if (raw == nullptr)
        return fail(fmt::format("SSH 세션 생성 실패: {}",
            ssh_library_error(LIBSSH2_ERROR_ALLOC, "could not allocate a library session")));
    libssh2_session_set_blocking(raw, 1);

    if (libssh2_session_handshake(raw, session.socket()) != 0)
        return fail(fmt::format("SSH 핸드셰이크 실패: {}", ssh_library_error(raw)));

    TRY(verify_host_key(raw, settings.host, settings.port));

    if (settings.auth_method == password_method)
        TRY(authenticate_by_password(raw, settings));
    else
        TRY(authenticate_by_key(raw, settings));

    if (libssh2_userauth_authenticated(raw) != 1)
        return fail("SSH 인증에 실패했습니다.");
    return session;
}

}
