/*
 * Runs remote commands over libssh2 session channels. An SshChannel owns one library channel and
 * frees it on release. channel_exec starts a command, channel_write_all and channel_send_eof feed
 * its input, and collect_output drains stdout then stderr, waits for the close and reads the exit
 * status. exec_remote chains open, exec and collect for commands without input. Only raw library
 * pointers are kept, so the session must outlive its channels.
 */
#include "engine/ssh_channel.h"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/trim.h"
#include "engine/ssh_error.h"

namespace kv::engine {

namespace {

constexpr std::string_view session_channel_type = "session";

// Rejects lead bytes 0x80 to 0xBF and 0xF8 and above, sequences cut off by the end, and overlong
// forms (C0 80 decodes to 0, under the minimum 0x80). It also rejects surrogates (ED A0 80 is
// 0xD800) and values past 0x10FFFF (a lead of F5).
bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t minimum = 0;
        char32_t code_point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, code_point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, code_point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, code_point = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code_point = (code_point << 6) | (next & 0x3F);
        }
        if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Reads one stream of the channel to its end; a read error ends it like end-of-file does.
std::string read_stream(LIBSSH2_CHANNEL* channel, int stream_id)
{
    std::string bytes;
    std::array<char, 32768> buffer;
    for (;;) {
        ssize_t n = libssh2_channel_read_ex(channel, stream_id, buffer.data(), buffer.size());
        // Zero is the stream's end and a negative value a library error; both stop the loop.
        if (n <= 0)
            break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    // One invalid sequence anywhere empties the whole stream, not only the bad part.
    if (!is_valid_utf8(bytes))
        return {};
    return bytes;
}

// The signal name the server reported for the command, empty when there was none.
std::string exit_signal_name(LIBSSH2_CHANNEL* channel, LIBSSH2_SESSION* session)
{
    char* name = nullptr;
    std::size_t name_length = 0;
    // A failed query and an absent name both give an empty string. The name is allocated by the
    // library, so it is freed with libssh2_free on the session.
    if (libssh2_channel_get_exit_signal(channel, &name, &name_length, nullptr, nullptr, nullptr, nullptr) != 0)
        return {};
    std::string result;
    if (name != nullptr) {
        result.assign(name, name_length);
        libssh2_free(session, name);
    }
    return result;
}

ChannelErrorKind write_error_kind(int code)
{
    // Timeouts and would-block keep their own kinds; every other library code is Other.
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

SshChannel::SshChannel(LIBSSH2_SESSION* session, LIBSSH2_CHANNEL* channel) noexcept
    : session_(session)
    , channel_(channel)
{
}

SshChannel::SshChannel(SshChannel&& other) noexcept
    : session_(std::exchange(other.session_, nullptr))
    , channel_(std::exchange(other.channel_, nullptr))
{
}

SshChannel& SshChannel::operator=(SshChannel&& other) noexcept
{
    if (this != &other) {
        // The channel held before is freed first, so assigning over a live channel does not leak
        // it.
        release();
        session_ = std::exchange(other.session_, nullptr);
        channel_ = std::exchange(other.channel_, nullptr);
    }
    return *this;
}

SshChannel::~SshChannel()
{
    release();
}

void SshChannel::release() noexcept
{
    // A moved-from channel holds nulls, so nothing is freed for it. The session pointer is only
    // cleared, never freed.
    if (channel_ != nullptr)
        libssh2_channel_free(channel_);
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
    return SshChannel(session.raw(), channel);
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
    while (!bytes.empty()) {
        ssize_t written = libssh2_channel_write_ex(channel.raw(), 0, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        // A write that takes nothing yet reports no error would loop forever, so it ends as Other.
        if (written == 0)
            return std::unexpected(ChannelWriteError { ChannelErrorKind::Other, "failed to write whole buffer" });
        return std::unexpected(ChannelWriteError {
            write_error_kind(static_cast<int>(written)), ssh_last_message(channel.session()) });
    }
    return {};
}

Status channel_send_eof(SshChannel& channel)
{
    if (libssh2_channel_send_eof(channel.raw()) != 0)
        return fail(ssh_library_error(channel.session()));
    return {};
}

bool channel_at_eof(SshChannel& channel)
{
    // Only 1 counts as end-of-file; a negative library error reads as not at the end.
    return libssh2_channel_eof(channel.raw()) == 1;
}

RemoteOutput collect_output(SshChannel& channel)
{
    RemoteOutput output;
    output.stdout_text = read_stream(channel.raw(), 0);
    output.stderr_text = read_stream(channel.raw(), SSH_EXTENDED_DATA_STDERR);
    libssh2_channel_wait_closed(channel.raw());
    output.exit_code = libssh2_channel_get_exit_status(channel.raw());
    // The library gives 0 when no status arrived, so a signal is looked up only then. When TERM
    // killed the command, stderr gains "\n(killed by SIGTERM)" and the code becomes -1.
    if (output.exit_code == 0) {
        std::string signal = exit_signal_name(channel.raw(), channel.session());
        if (!signal.empty()) {
            output.stderr_text += fmt::format("\n(killed by SIG{})", signal);
            output.exit_code = -1;
        }
    }
    return output;
}

Result<RemoteOutput> exec_remote(SshSession& session, std::string_view command)
{
    // Each call opens its own channel, freed on return. Open and exec failures get separate
    // prefixes.
    auto channel = open_session_channel(session);
    if (!channel)
        return fail(fmt::format("채널 생성 실패: {}", channel.error()));
    if (auto started = channel_exec(*channel, command); !started)
        return fail(fmt::format("명령 실행 실패: {}", started.error()));
    return collect_output(*channel);
}

std::string combined_output(const RemoteOutput& output)
{
    const std::string_view out = base::trim_view(output.stdout_text);
    const std::string_view err = base::trim_view(output.stderr_text);
    // Both texts are trimmed first. Stdout "  done\n" with an empty stderr gives "done"; two
    // non-empty texts are joined by one line feed.
    if (out.empty())
        return std::string(err);
    if (err.empty())
        return std::string(out);
    return fmt::format("{}\n{}", out, err);
}

}
