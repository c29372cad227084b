#include "engine/run/connection_check.h"

#include <fmt/format.h>

#include "base/trim.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"

namespace kv::engine {

namespace {

// A docker that never answers must not hold the test: its version line comes in well under it.
constexpr std::chrono::seconds docker_version_limit{15};

}

Result<std::string> run_connection_test(const records::SshRuntime& settings)
{
    auto session = TRY(connect_ssh(with_run_defaults(settings)));
    auto output = TRY(exec_remote_within(session, "docker --version", docker_version_limit));
    const std::string_view version = base::trim_view(output.stdout_text);
    if (output.exit_code == 0 && !version.empty())
        return fmt::format("연결 성공 · {}", version);
    return std::string("연결 성공 · ⚠ 원격에서 docker를 찾을 수 없습니다");
}

}
