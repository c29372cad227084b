#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv::engine {

// The search path of the user's login shell: the first of the shells that, run as
// `SHELL -ilc 'echo $PATH'` with empty input, exits 0 and prints something (decoded as UTF-8
// with invalid bytes replaced, trimmed); else this process's PATH when it is set and valid
// UTF-8; else the empty text. Relative and empty entries are dropped from each of these, so
// the path never names the folder a process happens to run in. Blocks while the shells run;
// there is no time-out, but a set cancel flag ends the shells (with all they started) and
// gives nothing.
std::optional<std::string> login_shell_path(std::span<const std::string_view> shells, const std::atomic<bool>& cancel);
std::string login_shell_path(std::span<const std::string_view> shells);

// The login shell path of /bin/zsh, then /bin/bash, computed once per process and copied out
// to every caller. Concurrent first callers wait for the one computation; one that is
// cancelled, or ends by an exception, leaves nothing behind and the next call computes anew.
// Thread-safe.
std::optional<std::string> cached_login_path(const std::atomic<bool>& cancel);
std::string cached_login_path();

// The entries of a search path that are absolute, in order.
std::string absolute_entries(std::string_view search_path);

// Bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}
