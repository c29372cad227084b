#pragma once

#include <atomic>
#include <expected>
#include <string_view>

#include "base/result.h"
#include "engine/run/deploy_state.h"
#include "engine/run/event_sink.h"
#include "engine/run/events.h"
#include "engine/run/history.h"
#include "records/types.h"

namespace kv::engine {

// The remote half of a rollback: makes sure every versioned tag of the entry is still on the
// server (else "서버에 이미지가 없어 롤백할 수 없습니다: {}" naming the missing ones, with nothing
// changed there), uploads the entry's compose text as docker-compose.yml into its remote
// directory, restarts the stack under its project name and checks its health.
StepResult run_remote_rollback(EventSink& events, const std::atomic<bool>& cancel_requested,
    const records::SshRuntime& ssh, const HistoryEntry& entry);

// One rollback run to the history entry with exactly this id on the server of ssh. Builds,
// transfers and records nothing. The error (a rejection) is the history's own error text.
// Blocks its thread: run it on the runtime's blocking pool.
Result<records::DeployResult> run_rollback(EventSink& events, DeployState& state, std::string_view history_id,
    const records::SshRuntime& ssh);

}
