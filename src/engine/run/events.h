#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/run/event_sink.h"
#include "records/types.h"

namespace kv::engine {

// The steps of a run in the order the page shows them; Done names the end of the whole run.
enum class DeployStep {
    Start,
    Build,
    TransferImages,
    TransferConfig,
    RunCompose,
    Health,
    Done
};

enum class StepStatus {
    Active,
    Done,
    Error
};

// "start", "build", "transfer-images", "transfer-config", "run-compose", "health", "done".
std::string_view step_name(DeployStep step);
// "active", "done", "error".
std::string_view status_name(StepStatus status);

// The failure of one phase of a run (never of Done): the phase and the text the user sees.
struct StepError {
    DeployStep step = DeployStep::Start;
    std::string message;
};

// What a phase of a run gives: nothing, or the step that failed and why.
using StepResult = std::expected<void, StepError>;

inline std::unexpected<StepError> step_error(DeployStep step, std::string message)
{
    return std::unexpected(StepError{step, std::move(message)});
}

// Sends one "deploy-step" event {"step","status"[,"detail"]}. The detail is written for the
// status Error only, and then always (empty when none is given); other statuses never carry
// one. Like every emit here it may be called from any thread and never fails the run: a
// sink that throws is ignored.
void emit_deploy_step(EventSink& events, DeployStep step, StepStatus status,
    std::optional<std::string_view> detail = std::nullopt);

// The most of one log chunk and of a failure's message that go to the page; a server's output
// can be of any size.
inline constexpr size_t deploy_log_chunk_limit = size_t(1) << 20;
inline constexpr size_t step_error_limit = size_t(64) << 10;

// Sends one "deploy-log" event whose payload is the chunk as a JSON string, exactly as given
// up to deploy_log_chunk_limit bytes; a longer chunk keeps its head and tail
// (base::capped_text).
void emit_deploy_log(EventSink& events, std::string_view text);

// Reports a failed run, in this order: the failed step with "error", the step "done" with
// "error" (both with the message as detail), then the log "\n❌ Error: {message}\n". Gives the
// run's result: success false, error the message. A message past step_error_limit keeps its head and
// tail (base::capped_text).
records::DeployResult report_step_error(EventSink& events, StepError error);

}
