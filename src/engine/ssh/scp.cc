#include "engine/ssh/scp.h"

#include <fcntl.h>

#include <fmt/format.h>

#include "base/file.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/error.h"
#include "engine/ssh/scp_shell_text.h"

namespace kv::engine {

namespace {

// What the receiving scp said when it refused: its message after the status byte, and its
// standard error (where a command-line error such as a path read as options goes).
std::string refusal_text(RemoteOutput answer)
{
    while (!answer.stdout_text.empty() && (answer.stdout_text[0] == '\1' || answer.stdout_text[0] == '\2'))
        answer.stdout_text.erase(0, 1);
    std::string text = combined_output(answer);
    if (text.empty())
        return fmt::format("the remote scp ended with code {}", answer.exit_code);
    return text;
}

// libssh2 names only an invalid answer; text that the login shell printed is the usual cause
// and the one the user can mend.
std::string refused_request_cause(SshSession& session, const std::string& remote_path)
{
    std::string library_error = ssh_library_error(session.raw());
    if (ssh_last_code(session.raw()) != LIBSSH2_ERROR_SCP_PROTOCOL)
        return library_error;
    if (auto printed = text_before_scp_answer(session, remote_path))
        return shell_text_cause(*printed);
    return library_error;
}

}

Status scp_upload(SshSession& session, const std::filesystem::path& local_path, const std::string& remote_path,
    mode_t mode)
{
    auto file = base::open_regular(local_path, O_RDONLY, 0, local_path.native());
    if (!file)
        return fail(fmt::format("로컬 파일 읽기 실패: {}", file.error()));
    return scp_upload_file(session, file->get(), local_path.native(), remote_path, mode);
}

Status scp_upload_file(SshSession& session, int descriptor, std::string_view shown, const std::string& remote_path,
    mode_t mode)
{
    // A NUL would cut the path short and name another file.
    if (remote_path.find('\0') != std::string::npos)
        return fail(fmt::format("SCP 전송 시작 실패 ({}): {}", remote_path, ssh_nul_argument_error()));
    auto content = base::read_open_file(descriptor, scp_file_limit, shown);
    if (!content)
        return fail(fmt::format("로컬 파일 읽기 실패: {}", content.error()));

    LIBSSH2_CHANNEL* raw = libssh2_scp_send64(session.raw(), remote_path.c_str(), static_cast<int>(mode & 0777),
        static_cast<libssh2_int64_t>(content->size()), 0, 0);
    if (raw == nullptr)
        return fail(fmt::format("SCP 전송 시작 실패 ({}): {}", remote_path, refused_request_cause(session, remote_path)));
    SshChannel channel(session, raw);
    // An scp that ended before acknowledging the request (a path it read as its options) still
    // gives a channel, and the library goes on waiting for that acknowledgement: asked again,
    // it meets the end, frees the channel itself and is ready for the next upload.
    if (channel_at_eof(channel)) {
        std::string text = refusal_text(collect_output(channel));
        (void)channel.disown();
        (void)libssh2_scp_send64(session.raw(), remote_path.c_str(), static_cast<int>(mode & 0777),
            static_cast<libssh2_int64_t>(content->size()), 0, 0);
        return fail(fmt::format("SCP 쓰기 실패: {}", text));
    }

    if (auto written = channel_write_all(channel, *content); !written) {
        if (channel_at_eof(channel))
            return fail(fmt::format("SCP 쓰기 실패: {}", refusal_text(collect_output(channel))));
        return fail(fmt::format("SCP 쓰기 실패: {}", written.error().message));
    }

    // The receiving scp answers for the file only after the byte that ends its data, and
    // ends after our end-of-file: its one status byte, then its exit status.
    if (auto ended = channel_write_all(channel, std::string_view("\0", 1)); !ended && !channel_at_eof(channel))
        return fail(fmt::format("SCP 쓰기 실패: {}", ended.error().message));
    (void)channel_send_eof(channel);
    RemoteOutput answer = collect_output(channel);
    if (auto lost = connection_lost(session.raw()))
        return fail(fmt::format("SCP 쓰기 실패: {}", *lost));
    if (answer.stdout_text.starts_with('\0') && answer.exit_code == 0)
        return {};
    return fail(fmt::format("SCP 쓰기 실패: {}", refusal_text(std::move(answer))));
}

}
