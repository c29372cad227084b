#pragma once

#include <string>

#include "base/result.h"
#include "records/types.h"

namespace kv::engine {

// Opens one SSH session with the run defaults applied, runs "docker --version" and releases
// the session. Gives "연결 성공 · {version line}" when docker answered with exit code 0 and
// some output, the warning success text when it did not, or the connection's or the remote
// command's error text; "원격 명령이 15초 안에 끝나지 않았습니다: docker --version" when docker
// does not end within 15 s. Blocks; meant for a thread of the blocking pool.
Result<std::string> run_connection_test(const records::SshRuntime& settings);

}
