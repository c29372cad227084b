/*
 * Formats the fixed error texts that command bodies and the dispatcher reject with. It also builds
 * a Call, whose reply is wrapped by answered_once for its command, and finishes a Status outcome.
 */
#include "commands/call.h"

#include <utility>

namespace kv::commands {

std::string command_not_found_text(std::string_view name)
{
    return fmt::format("Command {} not found", name);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::string missing_key_text(std::string_view command, std::string_view key)
{
    return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key)
{
    return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

std::string command_failed_text(std::string_view command, std::string_view cause)
{
    return fmt::format("command {} failed: {}", command, cause);
}

// Members are initialized in declaration order, so command_ is already set when answer_ passes it
// to answered_once.
Call::Call(std::string command, json::Value payload, Services& services, std::unique_ptr<Reply> reply, PayloadForm form)
    : command_(std::move(command))
    , payload_(std::move(payload))
    , form_(form)
    , services_(&services)
    , answer_(answered_once(command_, std::move(reply)))
{
}

void Call::finish(const Status& outcome)
{
    // A successful Status carries no value, so the call resolves with JSON null.
    if (outcome)
        resolve("null");
    else
        reject(outcome.error());
}

}
