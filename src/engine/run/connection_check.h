#pragma once

#include <string>

#include "base/result.h"
#include "records/types.h"

namespace kv::engine {

// Opens one SSH session with the run defaults applied, runs "docker --version" and, when docker
// answered, "docker compose version", and releases the session. Gives "연결 성공 · {version
// line}" when docker answered with exit code 0 and some output and so did compose; "연결 성공 ·
// {version line} · ⚠ 원격에서 docker compose v2를 찾을 수 없습니다" when compose did not; the
// docker warning success text when docker did not; or the connection's or a remote command's
// error text, "원격 명령이 15초 안에 끝나지 않았습니다: {command}" when either command does not end
// within 15 s. Blocks; meant for a thread of the blocking pool.
Result<std::string> run_connection_test(const records::SshRuntime& settings);

}
