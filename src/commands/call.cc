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

Call::Call(std::string command, json::Value payload, Services& services, Responder respond, bool bytes_payload)
    : command_(std::move(command))
    , payload_(std::move(payload))
    , bytes_payload_(bytes_payload)
    , services_(&services)
    , respond_(std::move(respond))
{
}

Call::Call(Call&& other) noexcept
    : command_(std::move(other.command_))
    , payload_(std::move(other.payload_))
    , bytes_payload_(other.bytes_payload_)
    , services_(other.services_)
    , respond_(std::exchange(other.respond_, nullptr))
{
}

Call::~Call()
{
    if (respond_)
        answer(fail(fmt::format("command {} ended without an answer", command_)));
}

void Call::answer(Answer answer)
{
    if (!respond_)
        return;
    auto respond = std::move(respond_);
    respond_ = nullptr;
    respond(std::move(answer));
}

void Call::finish(const Status& outcome)
{
    if (outcome)
        resolve("null");
    else
        reject(outcome.error());
}

}
