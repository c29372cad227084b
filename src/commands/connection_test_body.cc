#include "commands/connection_test_body.h"

#include <exception>

#include "engine/run/connection_test.h"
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
    static const json::Table<ConnectionTestResult> table { "ConnectionTestResult",
        {
            json::field<&ConnectionTestResult::ok>("ok"),
            json::field<&ConnectionTestResult::message>("message"),
        } };
    return table;
}

// The outer error is the blocking task's own failure, the inner one the test's message.
using TaskOutcome = Result<Result<std::string>>;

}

void test_connection(Call call)
{
    auto settings = call.arg<records::SshRuntime>("sshConfig");
    if (!settings)
        return call.reject(settings.error());
    Runtime& runtime = call.runtime();
    runtime.run_blocking(
        [settings = std::move(*settings)]() -> TaskOutcome {
            try {
                return engine::run_connection_test(settings);
            } catch (const std::exception& error) {
                return fail(error.what());
            } catch (...) {
                return fail("unknown failure");
            }
        },
        [call = std::move(call)](TaskOutcome outcome) mutable {
            if (!outcome)
                return call.reject(fmt::format("테스트 태스크 실패: {}", outcome.error()));
            if (!*outcome)
                return call.reject(std::move(outcome->error()));
            call.resolve(json::write_compact(ConnectionTestResult { true, std::move(**outcome) }));
        });
}

}
