/*
 * Formats libssh2 errors in one shape, "[Session(code)] message". The session overload reads the
 * session's last error code and message, then passes them to the code-and-message overload.
 */
#include "engine/ssh/error.h"

#include <fmt/format.h>

namespace kv::engine {

std::string ssh_library_error(int code, std::string_view message)
{
    return fmt::format("[Session({})] {}", code, message);
}

std::string ssh_nul_argument_error()
{
    return ssh_library_error(LIBSSH2_ERROR_INVAL, "provided data contained a nul byte and could not be used as a string");
}

std::string ssh_last_message(LIBSSH2_SESSION* session)
{
    char* message = nullptr;
    int length = 0;
    libssh2_session_last_error(session, &message, &length, 0);
    // A null or empty message falls back to fixed text, so the bracketed form never ends in
    // nothing.
    if (message == nullptr || length <= 0)
        return "no other error listed";
    return std::string(message, static_cast<std::size_t>(length));
}

int ssh_last_code(LIBSSH2_SESSION* session)
{
    return libssh2_session_last_errno(session);
}

std::string ssh_library_error(LIBSSH2_SESSION* session)
{
    return ssh_library_error(ssh_last_code(session), ssh_last_message(session));
}

}
