#pragma once

#include <string>

#include "base/result.h"
#include "records/types.h"

namespace kv::engine {

// Opens one SSH session with the run defaults applied, runs "docker --version" and releases
// the session. Gives "연결 성공 · {version line}" when docker answered with exit code 0 and
// some output, the warning success text when it did not, or the connection's or the remote
// command's error text. Blocks; meant for a thread of the blocking pool.
Result<std::string> run_connection_test(const records::SshRuntime& settings);

}
