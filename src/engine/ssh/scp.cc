#include "engine/ssh/scp.h"

#include <fmt/format.h>

#include "base/file.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/error.h"

namespace kv::engine {

Status scp_upload(SshSession& session, const std::filesystem::path& local_path, const std::string& remote_path,
    mode_t mode)
{
    // A NUL would cut the path short and name another file.
    if (remote_path.find('\0') != std::string::npos)
        return fail(fmt::format("SCP 전송 시작 실패 ({}): {}", remote_path, ssh_nul_argument_error()));
    auto content = base::read_whole_file(local_path, scp_file_limit, local_path.native());
    if (!content)
        return fail(fmt::format("로컬 파일 읽기 실패: {}", content.error()));

    LIBSSH2_CHANNEL* raw = libssh2_scp_send64(session.raw(), remote_path.c_str(), static_cast<int>(mode & 0777),
        static_cast<libssh2_int64_t>(content->size()), 0, 0);
    if (raw == nullptr)
        return fail(fmt::format("SCP 전송 시작 실패 ({}): {}", remote_path, ssh_library_error(session.raw())));
    SshChannel channel(session, raw);

    if (auto written = channel_write_all(channel, *content); !written)
        return fail(fmt::format("SCP 쓰기 실패: {}", written.error().message));

    // The data is with the server now; how the channel winds down does not change that.
    libssh2_channel_send_eof(channel.raw());
    libssh2_channel_wait_eof(channel.raw());
    libssh2_channel_close(channel.raw());
    libssh2_channel_wait_closed(channel.raw());
    return {};
}

}
