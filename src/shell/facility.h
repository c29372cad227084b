#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "commands/call.h"
#include "json/value.h"
#include "shell/request.h"

namespace kv::shell {

// One of the shell's facilities, reached by the page as "plugin:NAME|COMMAND" once the
// permission list grants the command. Called on the main thread.
class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // request.name is the full "plugin:NAME|COMMAND" text.
    virtual void call(std::string_view command, Request request) = 0;
};

// The answer of a facility to a command it does not offer.
void reject_unknown_command(Request& request);

// A facility's request with its payload parsed once, read as the commands read theirs.
class FacilityCall {
public:
    FacilityCall(std::string_view command, Request request);

    // The facility's own name of the command ("open_url"); name() is the request's full name.
    std::string_view command() const { return command_; }
    const std::string& name() const { return request_.name; }

    // The parsed payload, or "invalid args for command {name}: {parse error}".
    Result<const json::Value*> payload() const;
    // The argument under key read through the json layer's field tables, with the commands'
    // argument texts; a payload that did not parse fails as payload() does.
    template <class T>
    Result<T> arg(std::string_view key) const
    {
        const json::Value* payload = TRY(this->payload());
        return commands::read_argument<T>(*payload, command_, key);
    }
    // The same, where whatever is wrong with the argument reads as this facility's detail.
    template <class T>
    Result<T> arg(std::string_view key, std::string_view detail) const
    {
        auto read = arg<T>(key);
        if (!read)
            return fail(commands::invalid_args_text(key, command_, detail));
        return read;
    }

    // Answer now; a body ends with `return call.resolve(...)`.
    Status resolve(std::string result_json);
    void reject(std::string message);
    // The reply, for a body that answers later; nothing answers through the call after this.
    std::shared_ptr<Reply> take_reply() { return std::move(request_.reply); }

private:
    std::string command_;
    Request request_;
    Result<json::Value> payload_;
};

// A command of a facility F: its name and its body, which answers the call or returns the
// error that rejects it.
template <class F>
struct FacilityRow {
    std::string_view name;
    Status (*body)(F& facility, FacilityCall& call);
};

enum class PayloadCheck {
    None,      // the bodies judge the payload
    MustParse, // a payload that is not JSON rejects the call before any lookup
};

// Runs the command the call names from the table; a name the table lacks is rejected as
// unknown.
template <class F>
void run_facility_command(F& facility, std::span<const FacilityRow<F>> table, FacilityCall call,
    PayloadCheck check = PayloadCheck::None)
{
    if (auto payload = call.payload(); !payload && check == PayloadCheck::MustParse)
        return call.reject(std::move(payload.error()));
    auto found = std::ranges::find(table, call.command(), &FacilityRow<F>::name);
    if (found == table.end())
        return call.reject(commands::command_not_found_text(call.name()));
    if (Status ran = found->body(facility, call); !ran)
        call.reject(std::move(ran.error()));
}
}
