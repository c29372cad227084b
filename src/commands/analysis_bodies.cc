/*
 * Command bodies for compose analysis and deployment history. Each reads one string argument. The
 * two compose bodies do their file work on the blocking pool, while history_list answers on the
 * worker it runs on.
 */
#include "commands/analysis_bodies.h"

#include "engine/compose/analysis.h"
#include "engine/run/history.h"

namespace kv::commands {

Status load_compose_by_path(Call call)
{
    auto path = TRY(call.arg<std::string>("path"));
    call.answer_from_blocking_pool([path = std::move(path)]() -> Answer {
        auto info = engine::load_compose_by_path(path);
        // A missing result resolves with the JSON literal null instead of rejecting.
        return info ? engine::write_compose_info(*info) : std::string("null");
    });
    return {};
}

Status parse_compose(Call call)
{
    auto path = TRY(call.arg<std::string>("path"));
    call.answer_from_blocking_pool(
        [path = std::move(path)]() -> Answer { return engine::write_compose_info(TRY(engine::analyze_compose(path))); });
    return {};
}

Status history_list(Call call)
{
    auto deployment_id = TRY(call.arg<std::string>("deploymentId"));
    call.resolve(TRY(engine::history_list(deployment_id)));
    return {};
}

}
