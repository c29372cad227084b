#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kv::engine {

// The search path of the user's login shell: the first of the shells that, run as
// `SHELL -ilc 'echo $PATH'` with empty input, exits 0 and prints something (decoded as UTF-8
// with invalid bytes replaced, trimmed); else this process's PATH when it is set and valid
// UTF-8; else the empty text. Blocks while the shells run; there is no time-out.
std::string login_shell_path();

// The same over another list of shells (the real one is /bin/zsh, then /bin/bash).
std::string login_shell_path(std::span<const std::string_view> shells);

// login_shell_path computed once per process and copied out to every caller. Concurrent first
// callers wait for the one computation; one that ends by an exception is retried by the next
// call. Thread-safe.
std::string cached_login_path();

// Bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}
