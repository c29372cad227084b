/*
 * FacilityCall parses the payload once when it is built, so payload() returns the same value or
 * the same error every time it is asked. resolve and reject answer only while the reply has not
 * been taken.
 */
#include "shell/facility.h"

#include <fmt/core.h>

namespace kv::shell {

void reject_unknown_command(Request& request)
{
    request.reply->reject(commands::command_not_found_text(request.name));
}

FacilityCall::FacilityCall(std::string_view command, Request request)
    : command_(command)
    , request_(std::move(request))
    , payload_(json::parse_value(request_.payload_json))
{
}

Result<const json::Value*> FacilityCall::payload() const
{
    if (!payload_)
        return fail(fmt::format("invalid args for command {}: {}", request_.name, payload_.error()));
    return &*payload_;
}

Status FacilityCall::resolve(std::string result_json)
{
    if (request_.reply)
        request_.reply->resolve(std::move(result_json));
    return {};
}

void FacilityCall::reject(std::string message)
{
    if (request_.reply)
        request_.reply->reject(std::move(message));
}

}
