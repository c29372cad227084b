#include "commands/connection_test_body.h"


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

}

void test_connection(Call call)
{
    auto settings = call.arg<records::SshRuntime>("sshConfig");
    if (!settings)
        return call.reject(settings.error());
    Runtime& runtime = call.runtime();
    runtime.run_blocking(
        [settings = std::move(*settings)] {
            return catching([&] { return engine::run_connection_test(settings); },
                [](std::string_view cause) { return fmt::format("테스트 태스크 실패: {}", cause); });
        },
        [call = std::move(call)](Result<std::string> outcome) mutable {
            if (!outcome)
                return call.reject(std::move(outcome.error()));
            call.resolve(json::write_compact(ConnectionTestResult { true, std::move(*outcome) }));
        });
}

}
