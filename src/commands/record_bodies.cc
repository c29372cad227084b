#include "commands/record_bodies.h"

#include "records/record_commands.h"
#include "records/settings_file.h"

namespace kv::commands {

namespace {

// A body whose one argument is read as Arg and handed to the record operation.
template <class Arg, class Operation>
Status with_argument(Call& call, std::string_view key, Operation operation)
{
    call.finish(operation(TRY(call.arg<Arg>(key))));
    return {};
}

// What answers with an operation's outcome: its value as compact JSON, or null.
template <class T>
Answer answer_of(const Result<T>& outcome)
{
    if (!outcome)
        return fail(outcome.error());
    return json::write_compact(*outcome);
}

Answer answer_of(const Status& outcome)
{
    if (!outcome)
        return fail(outcome.error());
    return std::string("null");
}

// The same as with_argument for an operation that takes a data file's lock, which another
// process (a second instance, a settings import) may hold for as long as it likes: a worker never
// waits on it.
template <class Arg, class Operation>
Status under_lock(Call& call, std::string_view key, Operation operation)
{
    auto argument = TRY(call.arg<Arg>(key));
    call.answer_from_blocking_pool(
        [argument = std::move(argument), operation]() mutable -> Answer { return answer_of(operation(std::move(argument))); });
    return {};
}

// The same for an operation on a path the user chose, which may sit on a stalled file system.
template <class Operation>
Status on_chosen_path(Call& call, Operation operation)
{
    auto path = TRY(call.arg<std::string>("path"));
    call.answer_from_blocking_pool([path = std::move(path), operation]() -> Answer {
        TRY(operation(path));
        return std::string("null");
    });
    return {};
}
}

Status servers_list(Call call)
{
    call.finish(records::servers_list());
    return {};
}

Status server_load(Call call)
{
    return with_argument<std::string>(call, "id", [](const std::string& id) { return records::server_load(id); });
}

Status server_save(Call call)
{
    return under_lock<records::ServerConfig>(call, "server", records::server_save);
}

Status server_delete(Call call)
{
    return under_lock<std::string>(call, "id", [](const std::string& id) { return records::server_delete(id); });
}

Status compose_list(Call call)
{
    call.finish(records::compose_list());
    return {};
}

Status compose_load(Call call)
{
    return with_argument<std::string>(call, "id", [](const std::string& id) { return records::compose_load(id); });
}

Status compose_save(Call call)
{
    return under_lock<records::ComposeProfile>(call, "profile", records::compose_save);
}

Status compose_delete(Call call)
{
    return under_lock<std::string>(call, "id", [](const std::string& id) { return records::compose_delete(id); });
}

Status deployments_list(Call call)
{
    call.finish(records::deployments_list());
    return {};
}

Status deployment_load(Call call)
{
    return with_argument<std::string>(call, "id", [](const std::string& id) { return records::deployment_load(id); });
}

Status deployment_save(Call call)
{
    return under_lock<records::Deployment>(call, "dep", records::deployment_save);
}

Status deployment_delete(Call call)
{
    return under_lock<std::string>(call, "id", [](const std::string& id) { return records::deployment_delete(id); });
}

Status prefs_get(Call call)
{
    call.finish(records::prefs_get());
    return {};
}

Status prefs_set(Call call)
{
    return under_lock<records::Prefs>(call, "prefs", [](const records::Prefs& prefs) { return records::prefs_set(prefs); });
}

Status settings_export(Call call)
{
    return on_chosen_path(call, records::settings_export);
}

Status settings_import(Call call)
{
    return on_chosen_path(call, records::settings_import);
}

}
