#include "commands/deploy_bodies.h"


#include <fmt/format.h>

#include "engine/run/cancel.h"
#include "engine/run/deploy.h"
#include "engine/run/rollback.h"

namespace kv::commands {

namespace {

using RunOutcome = Result<records::DeployResult>;

// Runs a whole run on a blocking thread; whatever escapes it rejects the call with the
// command's task failure text.
template <class Run>
void run_on_blocking_pool(Call call, std::string_view failure_format, Run run)
{
    Runtime& runtime = call.runtime();
    runtime.run_blocking(
        [run = std::move(run), failure_format]() mutable -> RunOutcome {
            return catching(run, [failure_format](std::string_view cause) {
                return fmt::format(fmt::runtime(failure_format), cause);
            });
        },
        [call = std::move(call)](RunOutcome outcome) mutable { call.finish(outcome); });
}

}

void deploy(Call call)
{
    auto config = call.arg<records::DeployConfig>("config");
    if (!config)
        return call.reject(config.error());
    engine::EventSink& events = call.events();
    engine::DeployState& state = call.state();
    run_on_blocking_pool(std::move(call), "배포 태스크 실패: {}",
        [&events, &state, config = std::move(*config)] { return engine::run_deploy(events, state, config); });
}

void deploy_cancel(Call call)
{
    engine::deploy_cancel(call.state());
    call.resolve("null");
}

void rollback(Call call)
{
    auto history_id = call.arg<std::string>("historyId");
    if (!history_id)
        return call.reject(history_id.error());
    auto settings = call.arg<records::SshRuntime>("sshConfig");
    if (!settings)
        return call.reject(settings.error());
    engine::EventSink& events = call.events();
    engine::DeployState& state = call.state();
    run_on_blocking_pool(std::move(call), "롤백 태스크 실패: {}",
        [&events, &state, history_id = std::move(*history_id), settings = std::move(*settings)] {
            return engine::run_rollback(events, state, history_id, settings);
        });
}

}
