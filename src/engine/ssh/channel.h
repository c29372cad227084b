#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <libssh2.h>

#include "base/result.h"
#include "engine/ssh/in_flight_limit.h"
#include "engine/ssh/kept_output.h"
#include "engine/ssh/remote_output.h"
#include "engine/ssh/session.h"

namespace kv::engine {

// One "session" channel: one remote command or one upload, never reused. Must not outlive
// the SshSession it was opened on; released (closed and freed) when destroyed.
class SshChannel {
public:
    // Takes ownership of a channel opened on the session.
    SshChannel(const SshSession& session, LIBSSH2_CHANNEL* channel) noexcept;
    SshChannel(SshChannel&& other) noexcept;
    SshChannel& operator=(SshChannel&& other) noexcept;
    SshChannel(const SshChannel&) = delete;
    SshChannel& operator=(const SshChannel&) = delete;
    ~SshChannel();

    LIBSSH2_CHANNEL* raw() const { return channel_; }
    // Gives the channel back to the library, which then frees it itself.
    LIBSSH2_CHANNEL* disown() noexcept { return std::exchange(channel_, nullptr); }
    LIBSSH2_SESSION* session() const { return session_; }
    int socket() const { return socket_; }

    // Output read ahead while looking for the server's end-of-file; collect_output starts
    // with it.
    KeptOutput& early_output(int stream_id) { return stream_id == 0 ? early_stdout_ : early_stderr_; }

private:
    void release() noexcept;

    LIBSSH2_SESSION* session_ = nullptr;
    LIBSSH2_CHANNEL* channel_ = nullptr;
    int socket_ = -1;
    KeptOutput early_stdout_;
    KeptOutput early_stderr_;
};

enum class ChannelErrorKind {
    TimedOut,
    WouldBlock,
    Other,
};

// Switches the session to non-blocking mode for the lifetime of the object, then back to
// the mode it had.
class NonBlocking {
public:
    explicit NonBlocking(LIBSSH2_SESSION* session)
        : session_(session)
        , was_blocking_(libssh2_session_get_blocking(session) != 0)
    {
        libssh2_session_set_blocking(session_, 0);
    }
    ~NonBlocking() { libssh2_session_set_blocking(session_, was_blocking_ ? 1 : 0); }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;

private:
    LIBSSH2_SESSION* session_;
    bool was_blocking_;
};

// A failed write into a channel: the library's message alone, and what kind of failure.
struct ChannelWriteError {
    ChannelErrorKind kind = ChannelErrorKind::Other;
    std::string message;
};

// Opens a new channel of type "session"; the error is the library error text.
Result<SshChannel> open_session_channel(SshSession& session);

// Starts a command on the channel with an exec request; the error is the library error text.
Status channel_exec(SshChannel& channel, std::string_view command);

// Writes every byte, repeating partial writes; never copies the bytes. The session's time-out
// bounds each wait for progress. A server that closes the channel (its command ended) fails
// the write at once instead of after the time-out; channel_at_eof then tells. A lost
// connection fails it at once with connection_lost's reason.
std::expected<void, ChannelWriteError> channel_write_all(SshChannel& channel, std::string_view bytes);

// Writes every byte as channel_write_all does, keeping the bytes the server has not given
// back as window within the limit: while the limit leaves no room, waits for the server to
// give some back. The same time-out and close check bound the wait.
std::expected<void, ChannelWriteError> channel_write_limited(SshChannel& channel, std::string_view bytes,
    InFlightLimit& limit);

// The bytes the channel may send before the server gives more window back.
uint64_t channel_write_window(SshChannel& channel);

// Tells the server that no more input follows; the error is the library error text.
Status channel_send_eof(SshChannel& channel);

// True once the server has sent end-of-file on the channel, even while output of the
// command is still unread. Does not block.
bool channel_at_eof(SshChannel& channel);

// Reads stdout and stderr together, each to its end (so that a command writing much to one
// never stalls on the other), waits for the channel to close and reads the exit status; a
// command ended by a signal gets exit_code -1 and "\n(killed by SIG{name})" after its stderr.
// Each stream keeps what KeptOutput keeps: its head and tail around a marker once it passes
// twice kept_output_part. Never fails: read errors end a stream, invalid UTF-8 empties it, and
// a lost connection (connection_lost) ends both at once.
RemoteOutput collect_output(SshChannel& channel);

// Opens a channel and starts the command on it, for a caller that talks to it (its input, or
// its output as it comes). Errors: "채널 생성 실패: {}" and "명령 실행 실패: {}".
Result<SshChannel> start_remote(SshSession& session, std::string_view command);

// Runs one command on its own channel and collects its output. The exit code is the
// caller's to judge. Errors: "채널 생성 실패: {}", "명령 실행 실패: {}", and
// "서버와의 연결이 끊어졌습니다: {}" with connection_lost's reason when the connection ended
// while the command ran (the server closed it, or it did not answer for server_silence_limit).
Result<RemoteOutput> exec_remote(SshSession& session, std::string_view command);

// exec_remote for a command that must end within the limit, counted from its start: past it
// the command is left (its channel released) with "원격 명령이 {}초 안에 끝나지 않았습니다: {}"
// (the limit in seconds and the command).
Result<RemoteOutput> exec_remote_within(SshSession& session, std::string_view command, std::chrono::seconds limit);

// stdout and stderr trimmed, the non-empty ones joined by a line feed: the detail of an
// error message.
std::string combined_output(const RemoteOutput& output);

}
