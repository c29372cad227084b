#include "commands/analysis_bodies.h"

#include "engine/compose/analysis.h"
#include "engine/run/history.h"

namespace kv::commands {

void load_compose_by_path(Call call)
{
    auto path = call.arg<std::string>("path");
    if (!path)
        return call.reject(path.error());
    call.answer_from_blocking_pool([path = std::move(*path)]() -> Answer {
        auto info = engine::load_compose_by_path(path);
        return info ? engine::write_compose_info(*info) : std::string("null");
    });
}

void parse_compose(Call call)
{
    auto path = call.arg<std::string>("path");
    if (!path)
        return call.reject(path.error());
    call.answer_from_blocking_pool([path = std::move(*path)]() -> Answer {
        auto info = engine::analyze_compose(path);
        if (!info)
            return fail(std::move(info.error()));
        return engine::write_compose_info(*info);
    });
}

void history_list(Call call)
{
    auto deployment_id = call.arg<std::string>("deploymentId");
    if (!deployment_id)
        return call.reject(deployment_id.error());
    auto listed = engine::history_list(*deployment_id);
    if (!listed)
        return call.reject(listed.error());
    call.resolve(std::move(*listed));
}

}
