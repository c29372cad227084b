#include "engine/run/remote_lock.h"

#include <array>

#include <poll.h>

#include <fmt/format.h>

#include "engine/run/events.h"
#include "engine/ssh/error.h"
#include "engine/ssh/shell_quote.h"

namespace kv::engine {

namespace {

constexpr std::string_view waiting_line = "kestravine-lock-waiting";
constexpr std::string_view held_line = "kestravine-lock-held";
constexpr int cancel_poll_ms = 100;
// Only the two short marker lines matter: text without line ends before them (a chatty login
// shell) is kept no longer than this.
constexpr size_t longest_kept_line = 4096;

// The held lock lives in the descriptor that cat inherits; cat ends, and the lock with it,
// when the channel closes.
std::string lock_command(std::string_view remote_dir)
{
    return fmt::format("cd {} && exec 9>>{} && {{ flock -n 9 || {{ echo {}; flock 9; }}; }} && echo {} && exec cat",
        shell_quote(remote_dir), shell_quote(remote_lock_file), waiting_line, held_line);
}

enum class LockAnswer {
    Held,
    Ended,
};

// Reads the command's output until it says it holds the lock or ends; logs the wait once.
Result<LockAnswer> await_lock(EventSink& events, SshChannel& channel, std::string_view remote_dir, const RunCancel& cancel)
{
    NonBlocking non_blocking(channel.session());
    std::string pending;
    bool announced = false;
    std::array<char, 1024> buffer{};
    for (;;) {
        ssize_t n = libssh2_channel_read(channel.raw(), buffer.data(), buffer.size());
        if (n > 0) {
            pending.append(buffer.data(), static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                std::string_view line(pending.data(), end);
                if (line == held_line)
                    return LockAnswer::Held;
                if (line == waiting_line && !announced) {
                    emit_deploy_log(events, fmt::format("⏳ Another run is using {}; waiting for it to finish...\n", remote_dir));
                    announced = true;
                }
            }
            if (pending.size() > longest_kept_line)
                pending.erase(0, pending.size() - longest_kept_line);
            continue;
        }
        if (n == 0 || libssh2_channel_eof(channel.raw()))
            return LockAnswer::Ended;
        if (n != LIBSSH2_ERROR_EAGAIN)
            return fail(fmt::format("원격 잠금 실패: {}", ssh_library_error(channel.session())));
        // Only a wait is cancelled: the run's own cancel checks come before and after the lock.
        if (announced && cancel.requested.load())
            return fail(std::string(cancel.text));
        pollfd watched{channel.socket(), POLLIN, 0};
        (void)::poll(&watched, 1, cancel_poll_ms);
    }
}

}

Result<RemoteLock> lock_remote_directory(EventSink& events, SshSession& session, std::string_view remote_dir,
    const RunCancel& cancel)
{
    auto channel = open_session_channel(session);
    if (!channel)
        return fail(fmt::format("원격 잠금 실패: {}", channel.error()));
    if (auto started = channel_exec(*channel, lock_command(remote_dir)); !started)
        return fail(fmt::format("원격 잠금 실패: {}", started.error()));
    LockAnswer answer = TRY(await_lock(events, *channel, remote_dir, cancel));
    if (answer == LockAnswer::Ended) {
        RemoteOutput output = collect_output(*channel);
        std::string said = combined_output(output);
        return fail(fmt::format("원격 잠금 실패: {}", said.empty() ? fmt::format("exit code {}", output.exit_code) : said));
    }
    return RemoteLock(std::move(*channel));
}

}
