#pragma once

// One running command: its name, its argument payload, the services a body may use and the
// means to answer the request. A Call is moved into the body, which answers it exactly once,
// possibly later from another thread (hand it on with std::move). The answer is shared with the
// call's PendingAnswer handles: the first answer wins, and once the call and every handle are
// gone without one the request is rejected (answered_once), so every request is answered exactly
// once.

#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/result.h"
#include "commands/request.h"
#include "commands/runtime.h"
#include "engine/run/deploy_state.h"
#include "engine/run/event_sink.h"
#include "json/fields.h"

namespace kv::commands {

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
// What rejects a command whose body or blocking work threw instead of answering.
std::string command_failed_text(std::string_view command, std::string_view cause);

// The argument under key of a payload object, read as T through the json layer's field tables;
// the error is invalid_args_text with the missing-key text or the reading error.
template <class T>
Result<T> read_argument(const json::Value& payload, std::string_view command, std::string_view key)
{
    const json::Value* value = payload.find(key);
    if (!value)
        return fail(invalid_args_text(key, command, missing_key_text(command, key)));
    auto read = json::read_value<T>(*value);
    if (!read)
        return fail(invalid_args_text(key, command, read.error()));
    return read;
}

// A handle that can still answer a call after the call itself was moved on, for the one who
// started its body: when the body returns an error or throws, the handle rejects what is left
// unanswered.
class PendingAnswer {
public:
    explicit PendingAnswer(std::shared_ptr<Reply> reply)
        : reply_(std::move(reply))
    {
    }
    void reject(std::string message) { reply_->reject(std::move(message)); }

private:
    std::shared_ptr<Reply> reply_;
};

enum class PayloadForm {
    Arguments, // an argument object; any other JSON value has no keys
    Bytes,     // raw bytes the page sent instead, which carry no arguments
};

class Call {
public:
    // The reply is made answered_once for the command.
    Call(std::string command, json::Value payload, Services& services, std::unique_ptr<Reply> reply,
        PayloadForm form = PayloadForm::Arguments);
    Call(Call&& other) noexcept = default;
    Call& operator=(Call&&) = delete;

    const std::string& command() const { return command_; }
    PendingAnswer pending() const { return PendingAnswer(answer_); }

    // The argument under key, read as T; the error is the shell's invalid-arguments text.
    template <class T>
    Result<T> arg(std::string_view key) const
    {
        if (form_ == PayloadForm::Bytes)
            return fail(invalid_args_text(key, command_, bytes_payload_text(command_, key)));
        return read_argument<T>(payload_, command_, key);
    }

    engine::DeployState& state() const { return services_->state; }
    engine::EventSink& events() const { return services_->events; }
    Runtime& runtime() const { return services_->runtime; }

    void answer(Answer answer) { answer_->answer(std::move(answer)); }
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

    // Runs work() on a blocking thread, so that a worker never waits on a file or the network,
    // and answers with what it returns (an Answer). This is where a command's task ends: an
    // exception thrown by work ends in the runtime and rejects the call with
    // describe_failure(cause), the cause being the exception's text or "unknown failure".
    template <class Work, class DescribeFailure>
    void answer_from_blocking_pool(Work work, DescribeFailure describe_failure)
    {
        Runtime& pool = runtime();
        PendingAnswer pending = this->pending();
        pool.run_blocking(
            std::move(work), [call = std::move(*this)](Answer answer) mutable { call.answer(std::move(answer)); },
            [pending, describe_failure = std::move(describe_failure)](std::string_view cause) mutable {
                pending.reject(describe_failure(cause));
            });
    }
    // The same, the failure being command_failed_text.
    template <class Work>
    void answer_from_blocking_pool(Work work)
    {
        answer_from_blocking_pool(std::move(work),
            [command = command_](std::string_view cause) { return command_failed_text(command, cause); });
    }

private:
    std::string command_;
    json::Value payload_;
    PayloadForm form_;
    Services* services_;
    std::shared_ptr<Reply> answer_;
};

}
