#pragma once

#include <string>
#include <string_view>

#include <libssh2.h>

namespace kv::engine {

// The session's last library error as "[Session({code})] {message}", the form every
// connection and command message carries after its colon.
std::string ssh_library_error(LIBSSH2_SESSION* session);
std::string ssh_library_error(int code, std::string_view message);

// The library's invalid-argument error for a text holding a NUL character, which a C string
// would cut short.
std::string ssh_nul_argument_error();

// The session's last library error message alone, and its code.
std::string ssh_last_message(LIBSSH2_SESSION* session);
int ssh_last_code(LIBSSH2_SESSION* session);

}
