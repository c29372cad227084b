/*
 * Turns a run's progress into "deploy-step" and "deploy-log" payloads and hands them to the
 * EventSink. Step and status enums become fixed lowercase names. Step payloads are written through
 * the DeployStepEvent JSON table, and log payloads as one JSON string. Every payload goes out
 * through send, which swallows anything the sink throws, so no emit can end a run.
 * report_step_error combines these into the error sequence that a failed phase ends with.
 */
#include "engine/run/events.h"

#include <fmt/format.h>

#include "base/capped_text.h"
#include "json/fields.h"
#include "json/writer.h"

namespace kv::engine {
namespace {

// The payload of a "deploy-step" event.
struct DeployStepEvent {
    std::string step;
    std::string status;
    std::optional<std::string> detail;
};

// Built once, on first use, as a function-local static; the writer looks it up by tag when
// write_compact is given a DeployStepEvent.
const json::Table<DeployStepEvent>& json_table(json::Tag<DeployStepEvent>)
{
    static const json::Table<DeployStepEvent> table{"DeployStepEvent",
        {
            json::field<&DeployStepEvent::step>("step"),
            json::field<&DeployStepEvent::status>("status"),
            json::field<&DeployStepEvent::detail>("detail"),
        }};
    return table;
}

void send(EventSink& events, std::string_view name, const std::string& payload)
{
    try {
        events.emit(name, payload);
    } catch (...) {
        // Delivery is best effort; the run goes on whatever the page received.
    }
}

}

std::string_view step_name(DeployStep step)
{
    switch (step) {
    case DeployStep::Start:
        return "start";
    case DeployStep::Build:
        return "build";
    case DeployStep::TransferImages:
        return "transfer-images";
    case DeployStep::TransferConfig:
        return "transfer-config";
    case DeployStep::RunCompose:
        return "run-compose";
    case DeployStep::Health:
        return "health";
    case DeployStep::Done:
        return "done";
    }
    // Reached only for a value outside the enumerators, such as a cast integer, so the function
    // still returns a defined name instead of falling off the end.
    return "done";
}

std::string_view status_name(StepStatus status)
{
    switch (status) {
    case StepStatus::Active:
        return "active";
    case StepStatus::Done:
        return "done";
    case StepStatus::Error:
        return "error";
    }
    return "error";
}

void emit_deploy_step(EventSink& events, DeployStep step, StepStatus status, std::optional<std::string_view> detail)
{
    DeployStepEvent event{std::string(step_name(step)), std::string(status_name(status)), std::nullopt};
    // Only Error carries a detail, and a missing one becomes "" so that the key is still present
    // for errors.
    if (status == StepStatus::Error)
        event.detail = std::string(detail.value_or(""));
    send(events, "deploy-step", json::write_compact(event));
}

void emit_deploy_log(EventSink& events, std::string_view text)
{
    std::string payload;
    json::Writer writer(payload, json::Layout::Compact);
    // A chunk within the limit is written as given; only an oversize one goes through capped_text.
    writer.string(text.size() > deploy_log_chunk_limit ? base::capped_text(text, deploy_log_chunk_limit) : text);
    send(events, "deploy-log", payload);
}

records::DeployResult report_step_error(EventSink& events, StepError error)
{
    // Capped before the three emits, so the step events, the log line and the returned result all
    // carry the same text.
    if (error.message.size() > step_error_limit)
        error.message = base::capped_text(error.message, step_error_limit);
    emit_deploy_step(events, error.step, StepStatus::Error, error.message);
    emit_deploy_step(events, DeployStep::Done, StepStatus::Error, error.message);
    emit_deploy_log(events, fmt::format("\n❌ Error: {}\n", error.message));
    return records::DeployResult{false, std::move(error.message)};
}

}
