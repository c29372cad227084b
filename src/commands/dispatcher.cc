/*
 * Routes a request to its command. dispatch_command looks up the name, reads the payload as
 * arguments and builds a Call. start_command wraps the body in a Task and a Failure handler, then
 * runs them here or spawns them. A PendingAnswer taken before the call moves lets the error path
 * and the exception path reject after the body owns the call.
 */
#include "commands/dispatcher.h"

#include "commands/command_table.h"
#include "json/value.h"

namespace kv::commands {

namespace {

json::Value arguments_of(const Request& request)
{
    // Bytes give an empty value; the Call's Bytes form then makes every argument read fail with
    // bytes_payload_text.
    if (request.payload_is_bytes)
        return {};
    auto parsed = json::parse_value(request.payload_json);
    // A payload that does not parse becomes an empty value, so each argument then fails as a
    // missing key.
    return parsed ? std::move(*parsed) : json::Value{};
}

}

void start_command(const Command& command, Call call)
{
    // Taken before the call is moved into the task, since afterwards only this handle shares the
    // reply.
    PendingAnswer pending = call.pending();
    Runtime& runtime = call.runtime();
    // Capturing command by reference holds because it is a row of the static table.
    Task body = [&command, pending, call = std::move(call)]() mutable {
        if (Status ran = command.body(std::move(call)); !ran)
            pending.reject(std::move(ran.error()));
    };
    Failure failed = [&command, pending](std::string_view cause) mutable {
        pending.reject(command_failed_text(command.name, cause));
    };
    if (command.mode == Mode::AtOnce)
        Runtime::run_here(std::move(body), std::move(failed));
    else
        runtime.spawn(std::move(body), std::move(failed));
}

bool dispatch_command(Request& request, Services& services)
{
    const Command* command = find_command(request.name);
    if (!command)
        return false;
    json::Value arguments = arguments_of(request);
    // request.name is moved only after the lookup succeeded; on false the request stays intact for
    // invoke_handler.
    Call call(std::move(request.name), std::move(arguments), services, std::move(request.reply),
        request.payload_is_bytes ? PayloadForm::Bytes : PayloadForm::Arguments);
    start_command(*command, std::move(call));
    return true;
}

void invoke_handler(Request request, Services& services)
{
    if (dispatch_command(request, services))
        return;
    // A request may come without a reply, and then nothing is answered.
    if (request.reply)
        request.reply->reject(command_not_found_text(request.name));
}

}
