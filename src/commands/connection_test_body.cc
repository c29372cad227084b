/*
 * Implements test_connection: reads the SSH settings, runs engine::run_connection_test on the
 * blocking pool and resolves with its message. The JSON layout of that result comes from the
 * json_table defined here for ConnectionTestResult.
 */
#include "commands/connection_test_body.h"

#include <fmt/format.h>

#include "engine/run/connection_check.h"
#include "records/types.h"

namespace kv::commands {

namespace {

// The command's result; a failure never produces one, it rejects the call.
struct ConnectionTestResult {
    bool ok = true;
    std::string message;
};

const json::Table<ConnectionTestResult>& json_table(json::Tag<ConnectionTestResult>)
{
    // A function-local static, so the field table is built once on first use and shared by every
    // call.
    static const json::Table<ConnectionTestResult> table{"ConnectionTestResult",
        {
            json::field<&ConnectionTestResult::ok>("ok"),
            json::field<&ConnectionTestResult::message>("message"),
        }};
    return table;
}

}

Status test_connection(Call call)
{
    auto settings = TRY(call.arg<records::SshRuntime>("sshConfig"));
    call.answer_from_blocking_pool(
        [settings = std::move(settings)]() -> Answer {
            // TRY returns the connection error as a rejected Answer, so a failed test never
            // resolves with ok false; ok is written true here.
            return json::write_compact(ConnectionTestResult{true, TRY(engine::run_connection_test(settings))});
        },
        [](std::string_view cause) { return fmt::format("테스트 태스크 실패: {}", cause); });
    return {};
}

}
