#include "commands/dispatcher.h"

#include "commands/command_table.h"

namespace kv::commands {

void run_command_body(const Command& command, Call call)
{
    PendingAnswer pending = call.pending();
    Status ran = catching(
        [&]() -> Status {
            command.body(std::move(call));
            return {};
        },
        [&command](std::string_view cause) { return command_failed_text(command.name, cause); });
    if (!ran)
        pending.reject(std::move(ran.error()));
}

bool dispatch_command(Request& request, Services& services)
{
    const Command* command = find_command(request.command);
    if (!command)
        return false;
    Call call(std::move(request.command), std::move(request.payload), services, std::move(request.respond),
        request.bytes_payload);
    if (command->mode == Mode::at_once) {
        run_command_body(*command, std::move(call));
        return true;
    }
    services.runtime.spawn([command, call = std::move(call)]() mutable { run_command_body(*command, std::move(call)); });
    return true;
}

void invoke_handler(Request request, Services& services)
{
    if (dispatch_command(request, services))
        return;
    if (request.respond)
        request.respond(fail(command_not_found_text(request.command)));
}

}
