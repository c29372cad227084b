#include "engine/ssh/channel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <utility>

#include <poll.h>

#include <fmt/format.h>

#include "base/trim.h"
#include "base/utf8.h"
#include "engine/ssh/error.h"

namespace kv::engine {

namespace {

constexpr std::string_view session_channel_type = "session";

// The library closes a channel politely and waits for the server's close, which never comes
// while the remote command still runs. A channel released before its command ended must not
// hold the run forever: the wait is bounded, and a channel left unfreed goes with its session.
constexpr long release_timeout_milliseconds = 5000;

// Appends what one stream of the channel yields until it ends, fails or (in non-blocking
// mode) has nothing more for now.
void read_into(LIBSSH2_CHANNEL* channel, int stream_id, KeptOutput& bytes)
{
    std::array<char, 32768> buffer;
    for (;;) {
        ssize_t n = libssh2_channel_read_ex(channel, stream_id, buffer.data(), buffer.size());
        if (n <= 0)
            return;
        bytes.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
}

// The end of one blocking wait under the session's time-out; none when there is no time-out.
std::optional<std::chrono::steady_clock::time_point> deadline_after(long timeout_milliseconds)
{
    if (timeout_milliseconds <= 0)
        return std::nullopt;
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_milliseconds);
}

// Waits until the session's socket is ready in the direction the library is blocked on, or
// until the deadline. False when the deadline passed.
bool wait_for_socket(LIBSSH2_SESSION* session, int socket,
    std::optional<std::chrono::steady_clock::time_point> deadline)
{
    const int directions = libssh2_session_block_directions(session);
    pollfd watched{socket, 0, 0};
    if (directions & LIBSSH2_SESSION_BLOCK_INBOUND)
        watched.events |= POLLIN;
    if (directions & LIBSSH2_SESSION_BLOCK_OUTBOUND)
        watched.events |= POLLOUT;
    if (watched.events == 0)
        watched.events = POLLIN | POLLOUT;
    for (;;) {
        int wait = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait = static_cast<int>(left.count());
        }
        const int ready = ::poll(&watched, 1, wait);
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true; // let the library meet the socket's error itself
    }
}

// The text of one stream's bytes: empty when they are not valid UTF-8.
std::string stream_text(KeptOutput& kept)
{
    std::string bytes = kept.take();
    if (!base::is_valid_utf8(bytes))
        return {};
    return bytes;
}

// What one non-blocking read of a stream gave.
enum class StreamRead {
    Data,
    Again,
    Ended
};

StreamRead read_some(LIBSSH2_CHANNEL* channel, int stream_id, KeptOutput& bytes)
{
    std::array<char, 32768> buffer;
    ssize_t n = libssh2_channel_read_ex(channel, stream_id, buffer.data(), buffer.size());
    if (n > 0) {
        bytes.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        return StreamRead::Data;
    }
    if (n == LIBSSH2_ERROR_EAGAIN)
        return StreamRead::Again;
    return StreamRead::Ended; // end-of-file, or a read error, which ends the stream the same way
}

using TimePoint = std::chrono::steady_clock::time_point;

std::optional<TimePoint> earlier(std::optional<TimePoint> deadline, std::optional<TimePoint> end)
{
    if (!deadline || !end)
        return deadline ? deadline : end;
    return std::min(*deadline, *end);
}

bool passed(std::optional<TimePoint> end)
{
    return end && std::chrono::steady_clock::now() >= *end;
}

// Reads both streams to their ends, after what was read ahead. The two share the channel's
// window: reading only standard output while much standard error waits would stall the
// command, so both are drained as data comes. A session time-out ends both streams, and so
// does the end (false then).
bool read_both_streams(SshChannel& channel, KeptOutput& out, KeptOutput& err, std::optional<TimePoint> end)
{
    out = std::exchange(channel.early_output(0), {});
    err = std::exchange(channel.early_output(SSH_EXTENDED_DATA_STDERR), {});
    LIBSSH2_SESSION* session = channel.session();
    const long timeout = libssh2_session_get_timeout(session);
    struct Stream {
        int id;
        KeptOutput& bytes;
        bool open = true;
    };
    std::array<Stream, 2> streams{Stream{0, out}, Stream{SSH_EXTENDED_DATA_STDERR, err}};
    NonBlocking non_blocking(session);
    auto deadline = deadline_after(timeout);
    while ((streams[0].open || streams[1].open) && !connection_lost(session)) {
        bool progressed = false;
        for (Stream& stream : streams) {
            if (!stream.open)
                continue;
            const StreamRead read = read_some(channel.raw(), stream.id, stream.bytes);
            if (read == StreamRead::Ended)
                stream.open = false;
            progressed = progressed || read != StreamRead::Again;
        }
        if (passed(end))
            return false;
        if (progressed)
            deadline = deadline_after(timeout);
        else if (!wait_for_socket(session, channel.socket(), earlier(deadline, end)))
            return !passed(end);
    }
    return true;
}

// The signal name the server reported for the command, empty when there was none.
std::string exit_signal_name(LIBSSH2_CHANNEL* channel, LIBSSH2_SESSION* session)
{
    char* name = nullptr;
    std::size_t name_length = 0;
    if (libssh2_channel_get_exit_signal(channel, &name, &name_length, nullptr, nullptr, nullptr, nullptr) != 0)
        return {};
    std::string result;
    if (name != nullptr) {
        result.assign(name, name_length);
        libssh2_free(session, name);
    }
    return result;
}

// A connection that ended keeps the socket readable for ever: waiting on it again would spin.
std::optional<ChannelWriteError> lost_connection_error(LIBSSH2_SESSION* session)
{
    if (auto reason = connection_lost(session))
        return ChannelWriteError{ChannelErrorKind::Other, std::move(*reason)};
    return std::nullopt;
}

// The message of a command whose connection ended under it.
std::optional<std::string> lost_connection_message(LIBSSH2_SESSION* session)
{
    if (auto reason = connection_lost(session))
        return fmt::format("서버와의 연결이 끊어졌습니다: {}", *reason);
    return std::nullopt;
}

ChannelWriteError closed_channel_error()
{
    return {ChannelErrorKind::Other, "the server closed the channel"};
}

ChannelWriteError timed_out_error()
{
    return {ChannelErrorKind::TimedOut, "Timed out waiting on socket"};
}

ChannelErrorKind write_error_kind(int code)
{
    switch (code) {
    case LIBSSH2_ERROR_TIMEOUT:
        return ChannelErrorKind::TimedOut;
    case LIBSSH2_ERROR_EAGAIN:
        return ChannelErrorKind::WouldBlock;
    default:
        return ChannelErrorKind::Other;
    }
}

}

SshChannel::SshChannel(const SshSession& session, LIBSSH2_CHANNEL* channel) noexcept
    : session_(session.raw())
    , channel_(channel)
    , socket_(session.socket())
{
}

SshChannel::SshChannel(SshChannel&& other) noexcept
    : session_(std::exchange(other.session_, nullptr))
    , channel_(std::exchange(other.channel_, nullptr))
    , socket_(std::exchange(other.socket_, -1))
    , early_stdout_(std::move(other.early_stdout_))
    , early_stderr_(std::move(other.early_stderr_))
{
}

SshChannel& SshChannel::operator=(SshChannel&& other) noexcept
{
    if (this != &other) {
        release();
        session_ = std::exchange(other.session_, nullptr);
        channel_ = std::exchange(other.channel_, nullptr);
        socket_ = std::exchange(other.socket_, -1);
        early_stdout_ = std::move(other.early_stdout_);
        early_stderr_ = std::move(other.early_stderr_);
    }
    return *this;
}

SshChannel::~SshChannel()
{
    release();
}

void SshChannel::release() noexcept
{
    if (channel_ != nullptr) {
        const long timeout = libssh2_session_get_timeout(session_);
        if (timeout == 0)
            libssh2_session_set_timeout(session_, release_timeout_milliseconds);
        libssh2_channel_free(channel_);
        if (timeout == 0)
            libssh2_session_set_timeout(session_, 0);
    }
    channel_ = nullptr;
    session_ = nullptr;
}

Result<SshChannel> open_session_channel(SshSession& session)
{
    LIBSSH2_CHANNEL* channel = libssh2_channel_open_ex(session.raw(), session_channel_type.data(),
        static_cast<unsigned>(session_channel_type.size()), LIBSSH2_CHANNEL_WINDOW_DEFAULT,
        LIBSSH2_CHANNEL_PACKET_DEFAULT, nullptr, 0);
    if (channel == nullptr)
        return fail(ssh_library_error(session.raw()));
    return SshChannel(session, channel);
}

Status channel_exec(SshChannel& channel, std::string_view command)
{
    if (libssh2_channel_process_startup(channel.raw(), "exec", 4, command.data(),
            static_cast<unsigned>(command.size()))
        != 0)
        return fail(ssh_library_error(channel.session()));
    return {};
}

std::expected<void, ChannelWriteError> channel_write_all(SshChannel& channel, std::string_view bytes)
{
    LIBSSH2_SESSION* session = channel.session();
    const long timeout = libssh2_session_get_timeout(session);

    // The library's own blocking write waits for window space even after the server has
    // closed the channel, until the time-out; waiting here lets the write notice the close.
    NonBlocking non_blocking(session);
    auto deadline = deadline_after(timeout);
    auto write = [&] { return libssh2_channel_write_ex(channel.raw(), 0, bytes.data(), bytes.size()); };
    auto blocked = [](ssize_t written) { return written == 0 || written == LIBSSH2_ERROR_EAGAIN; };
    while (!bytes.empty()) {
        ssize_t written = write();
        if (blocked(written)) {
            if (channel_at_eof(channel))
                return std::unexpected(closed_channel_error());
            if (auto lost = lost_connection_error(session))
                return std::unexpected(std::move(*lost));
            // The close check reads from the socket and may take in the window adjustment
            // that the write waits for: write again before waiting, and wait in the
            // direction that this write was blocked on.
            written = write();
            if (blocked(written) && !wait_for_socket(session, channel.socket(), deadline))
                return std::unexpected(timed_out_error());
        }
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            deadline = deadline_after(timeout);
        } else if (!blocked(written)) {
            if (auto lost = lost_connection_error(session))
                return std::unexpected(std::move(*lost));
            return std::unexpected(ChannelWriteError{
                write_error_kind(static_cast<int>(written)), ssh_last_message(session)});
        }
    }
    return {};
}

std::expected<void, ChannelWriteError> channel_write_limited(SshChannel& channel, std::string_view bytes,
    InFlightLimit& limit)
{
    const long timeout = libssh2_session_get_timeout(channel.session());
    auto deadline = deadline_after(timeout);
    auto writable = [&] {
        limit.window_seen(channel_write_window(channel), InFlightLimit::Clock::now());
        return static_cast<size_t>(limit.writable(bytes.size()));
    };
    while (!bytes.empty()) {
        const size_t count = writable();
        if (count == 0) {
            // The close check takes in the window the server gave back, too.
            if (channel_at_eof(channel))
                return std::unexpected(closed_channel_error());
            if (auto lost = lost_connection_error(channel.session()))
                return std::unexpected(std::move(*lost));
            if (writable() == 0 && !wait_for_socket(channel.session(), channel.socket(), deadline))
                return std::unexpected(timed_out_error());
            continue;
        }
        if (auto written = channel_write_all(channel, bytes.substr(0, count)); !written)
            return written;
        limit.sent(count, InFlightLimit::Clock::now());
        bytes.remove_prefix(count);
        deadline = deadline_after(timeout);
    }
    return {};
}

uint64_t channel_write_window(SshChannel& channel)
{
    return libssh2_channel_window_write_ex(channel.raw(), nullptr);
}

Status channel_send_eof(SshChannel& channel)
{
    if (libssh2_channel_send_eof(channel.raw()) != 0)
        return fail(ssh_library_error(channel.session()));
    return {};
}

bool channel_at_eof(SshChannel& channel)
{
    if (libssh2_channel_eof(channel.raw()) == 1)
        return true;
    // The library hides the server's end-of-file while output is still queued: move that
    // output aside (collect_output starts with it) and ask again.
    NonBlocking non_blocking(channel.session());
    read_into(channel.raw(), 0, channel.early_output(0));
    read_into(channel.raw(), SSH_EXTENDED_DATA_STDERR, channel.early_output(SSH_EXTENDED_DATA_STDERR));
    return libssh2_channel_eof(channel.raw()) == 1;
}

namespace {

// Waits for the server's close under the end, as a blocking call with the time left; false
// when the end came first.
bool wait_closed_until(SshChannel& channel, std::optional<TimePoint> end)
{
    if (!end) {
        libssh2_channel_wait_closed(channel.raw());
        return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    const long timeout = libssh2_session_get_timeout(channel.session());
    libssh2_session_set_timeout(channel.session(), static_cast<long>(left.count()));
    const int closed = libssh2_channel_wait_closed(channel.raw());
    libssh2_session_set_timeout(channel.session(), timeout);
    return closed != LIBSSH2_ERROR_TIMEOUT;
}

// collect_output that gives up at the end: nothing then.
std::optional<RemoteOutput> collect_until(SshChannel& channel, std::optional<TimePoint> end)
{
    RemoteOutput output;
    KeptOutput out;
    KeptOutput err;
    if (!read_both_streams(channel, out, err, end))
        return std::nullopt;
    output.stdout_text = stream_text(out);
    output.stderr_text = stream_text(err);
    if (connection_lost(channel.session()))
        return output;
    if (!wait_closed_until(channel, end))
        return std::nullopt;
    output.exit_code = libssh2_channel_get_exit_status(channel.raw());
    if (output.exit_code == 0) {
        std::string signal = exit_signal_name(channel.raw(), channel.session());
        if (!signal.empty()) {
            output.stderr_text += fmt::format("\n(killed by SIG{})", signal);
            output.exit_code = -1;
        }
    }
    return output;
}

Result<RemoteOutput> exec_until(SshSession& session, std::string_view command, std::optional<TimePoint> end,
    std::chrono::seconds limit)
{
    auto channel = TRY(start_remote(session, command));
    std::optional<RemoteOutput> output = collect_until(channel, end);
    if (auto lost = lost_connection_message(session.raw()))
        return fail(std::move(*lost));
    if (!output)
        return fail(fmt::format("원격 명령이 {}초 안에 끝나지 않았습니다: {}", limit.count(), command));
    return std::move(*output);
}

}

Result<SshChannel> start_remote(SshSession& session, std::string_view command)
{
    auto channel = open_session_channel(session);
    if (!channel)
        return fail(fmt::format("채널 생성 실패: {}", channel.error()));
    if (auto started = channel_exec(*channel, command); !started)
        return fail(fmt::format("명령 실행 실패: {}", started.error()));
    return channel;
}

RemoteOutput collect_output(SshChannel& channel)
{
    return *collect_until(channel, std::nullopt);
}

Result<RemoteOutput> exec_remote(SshSession& session, std::string_view command)
{
    return exec_until(session, command, std::nullopt, std::chrono::seconds(0));
}

Result<RemoteOutput> exec_remote_within(SshSession& session, std::string_view command, std::chrono::seconds limit)
{
    return exec_until(session, command, std::chrono::steady_clock::now() + limit, limit);
}

std::string combined_output(const RemoteOutput& output)
{
    const std::string_view out = base::trim_view(output.stdout_text);
    const std::string_view err = base::trim_view(output.stderr_text);
    if (out.empty())
        return std::string(err);
    if (err.empty())
        return std::string(out);
    return fmt::format("{}\n{}", out, err);
}

}
