#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/result.h"
#include "engine/ssh/session.h"

namespace kv::engine {

// The largest local file an upload reads (compose and environment files are far smaller).
inline constexpr size_t scp_file_limit = size_t(16) << 20;

// Uploads one small local file by SCP: a regular file of at most scp_file_limit, read whole into memory, sent with the given mode, its
// exact size and no time record (the server stamps its own time). The remote path goes to the
// library's SCP request as it is. Done only once the server's scp has acknowledged the file
// and ended with exit status 0; a refusal (a full disk, a path it cannot use) carries the
// server's text; when text that the login shell printed stood before scp's answer, the cause
// is shell_text_cause of that text. Errors: "로컬 파일 읽기 실패: {}", "SCP 전송 시작 실패 ({}): {}",
// "SCP 쓰기 실패: {}".
Status scp_upload(SshSession& session, const std::filesystem::path& local_path, const std::string& remote_path,
    mode_t mode = 0644);

// scp_upload of a file already open for reading (from its current offset), named as shown in
// messages: what was checked when it was opened is what is sent.
Status scp_upload_file(SshSession& session, int descriptor, std::string_view shown, const std::string& remote_path,
    mode_t mode);

}
