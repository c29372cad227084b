#include "engine/run/connection_check.h"

#include <fmt/format.h>

#include "base/trim.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"

namespace kv::engine {

namespace {

// A docker that never answers must not hold the test: its version lines come in well under it.
constexpr std::chrono::seconds docker_version_limit{15};

}

Result<std::string> run_connection_test(const records::SshRuntime& settings)
{
    auto session = TRY(connect_ssh(with_run_defaults(settings)));
    auto output = TRY(exec_remote_within(session, "docker --version", docker_version_limit));
    const std::string_view version = base::trim_view(output.stdout_text);
    if (output.exit_code != 0 || version.empty())
        return std::string("연결 성공 · ⚠ 원격에서 docker를 찾을 수 없습니다");
    // A deploy needs compose v2 on the server as much as docker itself.
    auto compose = TRY(exec_remote_within(session, "docker compose version", docker_version_limit));
    if (compose.exit_code != 0 || base::trim_view(compose.stdout_text).empty())
        return fmt::format("연결 성공 · {} · ⚠ 원격에서 docker compose v2를 찾을 수 없습니다", version);
    return fmt::format("연결 성공 · {}", version);
}

}
