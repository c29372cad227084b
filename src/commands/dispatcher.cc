#include "commands/dispatcher.h"

#include "commands/command_table.h"

namespace kv::commands {

bool dispatch_command(Request& request, Services& services)
{
    const Command* command = find_command(request.command);
    if (!command)
        return false;
    Call call(std::move(request.command), std::move(request.payload), services, std::move(request.respond),
        request.bytes_payload);
    if (command->mode == Mode::at_once) {
        command->body(std::move(call));
        return true;
    }
    services.runtime.spawn([body = command->body, call = std::move(call)]() mutable { body(std::move(call)); });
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
