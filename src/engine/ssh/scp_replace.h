#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/result.h"
#include "engine/ssh/session.h"

namespace kv::engine {

// Uploads one small local file, open for reading, as scp_upload_file does, but to a fresh name beside remote_path
// that only this upload uses, so that the file is made with mode whatever remote_path had
// (scp keeps the mode of a file it overwrites); then renames it over remote_path in one step,
// so that no reader ever sees part of the file. The fresh file is removed when the upload or
// the rename fails. Errors: scp_upload_file's, or "SCP 쓰기 실패: {}" with what the rename said.
Status scp_replace(SshSession& session, int descriptor, std::string_view shown, const std::string& remote_path,
    mode_t mode);

}
