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

AnswerSlot::AnswerSlot(std::string command, Responder respond)
    : command_(std::move(command))
    , respond_(std::move(respond))
{
}

AnswerSlot::~AnswerSlot()
{
    if (respond_)
        respond_(fail(fmt::format("command {} ended without an answer", command_)));
}

void AnswerSlot::answer(Answer answer)
{
    Responder respond;
    {
        std::lock_guard guard(lock_);
        respond = std::exchange(respond_, nullptr);
    }
    if (respond)
        respond(std::move(answer));
}

Call::Call(std::string command, json::Value payload, Services& services, Responder respond, bool bytes_payload)
    : command_(std::move(command))
    , payload_(std::move(payload))
    , bytes_payload_(bytes_payload)
    , services_(&services)
    , answer_(std::make_shared<AnswerSlot>(command_, std::move(respond)))
{
}

void Call::finish(const Status& outcome)
{
    if (outcome)
        resolve("null");
    else
        reject(outcome.error());
}

}
