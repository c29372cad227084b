#include "commands/record_bodies.h"

#include "records/record_commands.h"
#include "records/settings_file.h"

namespace kv::commands {

namespace {

// A body whose one argument is read as Arg and handed to the record operation.
template <class Arg, class Operation>
void with_argument(Call& call, std::string_view key, Operation operation)
{
    auto argument = call.arg<Arg>(key);
    if (!argument)
        return call.reject(argument.error());
    call.finish(operation(std::move(*argument)));
}

// The same for an operation on a path the user chose, which may sit on a stalled file system.
template <class Operation>
void on_chosen_path(Call& call, Operation operation)
{
    auto path = call.arg<std::string>("path");
    if (!path)
        return call.reject(path.error());
    call.answer_from_blocking_pool([path = std::move(*path), operation]() -> Answer {
        Status outcome = operation(path);
        if (!outcome)
            return fail(std::move(outcome.error()));
        return std::string("null");
    });
}

}

void servers_list(Call call)
{
    call.finish(records::servers_list());
}

void server_load(Call call)
{
    with_argument<std::string>(call, "id", [](const std::string& id) { return records::server_load(id); });
}

void server_save(Call call)
{
    with_argument<records::ServerConfig>(call, "server", records::server_save);
}

void server_delete(Call call)
{
    with_argument<std::string>(call, "id", [](const std::string& id) { return records::server_delete(id); });
}

void compose_list(Call call)
{
    call.finish(records::compose_list());
}

void compose_load(Call call)
{
    with_argument<std::string>(call, "id", [](const std::string& id) { return records::compose_load(id); });
}

void compose_save(Call call)
{
    with_argument<records::ComposeProfile>(call, "profile", records::compose_save);
}

void compose_delete(Call call)
{
    with_argument<std::string>(call, "id", [](const std::string& id) { return records::compose_delete(id); });
}

void deployments_list(Call call)
{
    call.finish(records::deployments_list());
}

void deployment_load(Call call)
{
    with_argument<std::string>(call, "id", [](const std::string& id) { return records::deployment_load(id); });
}

void deployment_save(Call call)
{
    with_argument<records::Deployment>(call, "dep", records::deployment_save);
}

void deployment_delete(Call call)
{
    with_argument<std::string>(call, "id", [](const std::string& id) { return records::deployment_delete(id); });
}

void prefs_get(Call call)
{
    call.finish(records::prefs_get());
}

void prefs_set(Call call)
{
    with_argument<records::Prefs>(call, "prefs", [](const records::Prefs& prefs) { return records::prefs_set(prefs); });
}

void settings_export(Call call)
{
    on_chosen_path(call, records::settings_export);
}

void settings_import(Call call)
{
    on_chosen_path(call, records::settings_import);
}

}
