/*
 * Bodies for the run commands. deploy and rollback read their arguments, take the process-wide
 * event sink and deploy state, and run engine::run_deploy or engine::run_rollback on the blocking
 * pool. deploy_cancel calls engine::deploy_cancel on the shared state and resolves with null at
 * once.
 */
#include "commands/deploy_bodies.h"

#include <fmt/format.h>

#include "engine/run/cancel.h"
#include "engine/run/deploy.h"
#include "engine/run/rollback.h"

namespace kv::commands {

Status deploy(Call call)
{
    auto config = TRY(call.arg<records::DeployConfig>("config"));
    // The references are taken before answer_from_blocking_pool moves the call away. They point
    // into the per-process Services, not into the Call, so the task may keep them.
    engine::EventSink& events = call.events();
    engine::DeployState& state = call.state();
    call.answer_from_blocking_pool(
        [&events, &state, config = std::move(config)]() -> Answer {
            // There is no TRY here: whatever run_deploy returns is written as the resolved answer.
            return json::write_compact(engine::run_deploy(events, state, config));
        },
        [](std::string_view cause) { return fmt::format("배포 태스크 실패: {}", cause); });
    return {};
}

Status deploy_cancel(Call call)
{
    engine::deploy_cancel(call.state());
    call.resolve("null");
    return {};
}

Status rollback(Call call)
{
    auto history_id = TRY(call.arg<std::string>("historyId"));
    auto settings = TRY(call.arg<records::SshRuntime>("sshConfig"));
    engine::EventSink& events = call.events();
    engine::DeployState& state = call.state();
    call.answer_from_blocking_pool(
        [&events, &state, history_id = std::move(history_id), settings = std::move(settings)]() -> Answer {
            // TRY turns a run_rollback error into a rejection carrying its text.
            return json::write_compact(TRY(engine::run_rollback(events, state, history_id, settings)));
        },
        [](std::string_view cause) { return fmt::format("롤백 태스크 실패: {}", cause); });
    return {};
}

}
