#pragma once

// One running command: its name, its argument payload, the services a body may use and the
// means to answer the request. A Call is moved into the body, which answers it exactly once,
// possibly later from another thread (hand it on with std::move). A call destroyed without an
// answer rejects itself, so every request is answered exactly once.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/result.h"
#include "commands/runtime.h"
#include "engine/deploy_state.h"
#include "engine/event_sink.h"
#include "json/fields.h"

namespace kv::commands {

// What answers a request: the result as compact JSON, or the rejection message.
using Answer = Result<std::string>;
using Responder = std::move_only_function<void(Answer)>;

// What command bodies reach besides their arguments; one per process.
struct Services {
    engine::DeployState& state;
    engine::EventSink& events;
    Runtime& runtime;
};

std::string command_not_found_text(std::string_view name);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail);
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);

class Call {
public:
    // bytes_payload: the page sent raw bytes instead of an argument object.
    Call(std::string command, json::Value payload, Services& services, Responder respond,
        bool bytes_payload = false);
    Call(Call&& other) noexcept;
    Call& operator=(Call&&) = delete;
    ~Call();

    const std::string& command() const { return command_; }

    // The argument under key, read as T; the error is the shell's invalid-arguments text.
    template <class T>
    Result<T> arg(std::string_view key) const
    {
        if (bytes_payload_)
            return fail(invalid_args_text(key, command_, bytes_payload_text(command_, key)));
        const json::Value* value = payload_.find(key);
        if (!value)
            return fail(invalid_args_text(key, command_, missing_key_text(command_, key)));
        auto read = json::read_value<T>(*value);
        if (!read)
            return fail(invalid_args_text(key, command_, read.error()));
        return read;
    }

    engine::DeployState& state() const { return services_->state; }
    engine::EventSink& events() const { return services_->events; }
    Runtime& runtime() const { return services_->runtime; }

    void answer(Answer answer);
    void resolve(std::string compact_json) { answer(std::move(compact_json)); }
    void reject(std::string message) { answer(fail(std::move(message))); }

    // Resolves with the value written as compact JSON, or rejects with the error.
    template <class T>
    void finish(const Result<T>& outcome)
    {
        if (outcome)
            resolve(json::write_compact(*outcome));
        else
            reject(outcome.error());
    }
    // Resolves with null, or rejects with the error.
    void finish(const Status& outcome);

private:
    std::string command_;
    json::Value payload_;
    bool bytes_payload_;
    Services* services_;
    Responder respond_;
};

}
