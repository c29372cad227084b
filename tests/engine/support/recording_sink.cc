/*
 * Records every emitted event under a mutex and gives it back as copies, either all events or only
 * the deploy-log payloads.
 */
#include "support/recording_sink.h"

namespace kv::testing {

void RecordingSink::emit(std::string_view name, std::string_view payload_json)
{
    std::lock_guard guard(lock_);
    // The string_views are copied into owned strings because the caller's buffers need not outlive
    // the call.
    events_.push_back({std::string(name), std::string(payload_json)});
}

std::vector<RecordedEvent> RecordingSink::events() const
{
    std::lock_guard guard(lock_);
    // A copy is returned under the lock, so callers can inspect events while other threads keep
    // emitting.
    return events_;
}

std::vector<std::string> RecordingSink::log_payloads() const
{
    std::lock_guard guard(lock_);
    std::vector<std::string> logs;
    for (const RecordedEvent& event : events_) {
        if (event.name == "deploy-log")
            logs.push_back(event.payload);
    }
    return logs;
}

}
