/*
 * Finds a search path by running each candidate login shell in its own session and reading its
 * output from a pipe, polling both the pipe and the child so that a set cancel flag can end the
 * wait; the output is decoded, trimmed and cut down to absolute entries. Falls back to this
 * process's PATH, and keeps the first uncancelled answer in a process-wide cache.
 */
#include "engine/local/login_path.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <poll.h>

#include "base/trim.h"
#include "base/utf8.h"
#include "engine/local/cancellable_wait.h"
#include "engine/local/process.h"

namespace kv::engine {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Used by the overloads without a cancel flag; since it is never set, their results always hold a
// value, which is why those overloads dereference them.
const std::atomic<bool> never_cancelled{false};

// The pipe's bytes to its end, or nothing once the cancel flag is seen: a profile may leave
// a background job holding the pipe long after the shell has answered.
std::optional<std::string> read_unless_cancelled(base::FileDescriptor& pipe, const std::atomic<bool>& cancel)
{
    std::string bytes;
    char buffer[4096];
    // The flag is checked before each poll, and each poll waits at most cancel_poll_interval, so a
    // cancel is seen within about that time even while the pipe stays silent.
    for (;;) {
        if (cancel.load())
            return std::nullopt;
        pollfd entry{pipe.get(), POLLIN, 0};
        int ready = ::poll(&entry, 1, static_cast<int>(cancel_poll_interval.count()));
        // A poll error other than an interrupt ends the read with what has been read so far.
        if (ready < 0 && errno != EINTR)
            return bytes;
        if (ready <= 0)
            continue;
        auto got = pipe.read_some(buffer, sizeof buffer);
        // End of file, once every writer has closed the pipe, or a read error returns the bytes
        // read so far.
        if (!got || *got == 0)
            return bytes;
        bytes.append(buffer, *got);
    }
}

// The path one shell reports, empty when it cannot be run, fails or prints nothing; nothing
// when cancelled. The shell runs in a session of its own, so that it has no terminal to take
// and whatever its profile starts can be ended with it.
std::optional<std::string> path_from_shell(std::string_view shell, const std::atomic<bool>& cancel)
{
    ProcessSpec spec;
    spec.program = std::string(shell);
    spec.arguments = {"-ilc", "echo $PATH"};
    spec.stdin_mode = Stdio::Null;
    spec.stdout_mode = Stdio::Pipe;
    spec.stderr_mode = Stdio::Null;
    spec.group = ProcessGroup::OwnSession;
    auto child = ChildProcess::spawn(spec);
    // A shell that cannot be started gives empty text, so the caller moves on to the next shell.
    if (!child)
        return std::string();
    // stdout was set to Pipe, so the child has a read end to hand over.
    base::FileDescriptor pipe = std::move(*child->take_stdout());
    auto output = read_unless_cancelled(pipe, cancel);
    if (!output) {
        (void)child->signal_group(SIGKILL);
        return std::nullopt;
    }
    // With no grace, a cancel seen here kills the group at once instead of waiting for the shell.
    auto status = wait_unless_cancelled(*child, cancel, std::chrono::milliseconds(0));
    // A cancel that arrives after the shell has exited still gives nothing.
    if (cancel.load())
        return std::nullopt;
    if (!status || !status->success())
        return std::string();
    return absolute_entries(base::trim(decode_utf8_lossy(*output)));
}

const std::string_view login_shells[] = {"/bin/zsh", "/bin/bash"};
}

std::string absolute_entries(std::string_view search_path)
{
    std::string kept;
    size_t start = 0;
    for (;;) {
        size_t end = search_path.find(':', start);
        // For the last entry end is npos, which substr takes as the rest of the text. Example:
        // /usr/bin::bin:/opt keeps /usr/bin:/opt, and empty input gives empty text.
        std::string_view entry = search_path.substr(start, end == std::string_view::npos ? end : end - start);
        // Relative and empty entries are dropped.
        if (entry.starts_with('/')) {
            if (!kept.empty())
                kept += ':';
            kept += entry;
        }
        if (end == std::string_view::npos)
            return kept;
        start = end + 1;
    }
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        std::string_view rest = bytes.substr(at);
        // A nonzero length marks a well-formed sequence, which is copied whole; otherwise the
        // bytes that utf8_ill_formed_length measures are replaced by one replacement character.
        if (size_t length = base::utf8_sequence_length(rest)) {
            text += rest.substr(0, length);
            at += length;
        } else {
            text += replacement_character;
            at += base::utf8_ill_formed_length(rest);
        }
    }
    return text;
}

std::optional<std::string> login_shell_path(std::span<const std::string_view> shells, const std::atomic<bool>& cancel)
{
    for (std::string_view shell : shells) {
        auto path = path_from_shell(shell, cancel);
        // A cancelled shell ends the search with nothing; an empty answer falls through to the
        // next shell.
        if (!path || !path->empty())
            return path;
    }
    const char* own = std::getenv("PATH");
    // PATH is used only when it is set and valid UTF-8; otherwise the result is empty text.
    if (own && base::is_valid_utf8(own))
        return absolute_entries(own);
    return std::string();
}

std::string login_shell_path(std::span<const std::string_view> shells)
{
    return *login_shell_path(shells, never_cancelled);
}

std::optional<std::string> cached_login_path(const std::atomic<bool>& cancel)
{
    static std::mutex lock;
    static std::optional<std::string> path;
    // The lock is held across the whole computation, so concurrent first callers wait for it
    // instead of starting their own shells.
    std::lock_guard guard(lock);
    // Only a value that is present is kept; a cancelled run stores nothing, and the next call
    // tries again.
    if (!path)
        path = login_shell_path(login_shells, cancel);
    return path;
}

std::string cached_login_path()
{
    return *cached_login_path(never_cancelled);
}
}
