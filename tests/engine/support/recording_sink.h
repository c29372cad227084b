#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run/event_sink.h"

namespace kv::testing {

// One event as the sink received it.
struct RecordedEvent {
    std::string name;
    std::string payload;
    bool operator==(const RecordedEvent&) const = default;
};

// Keeps every event it is given, in arrival order; safe to use from several threads.
class RecordingSink : public engine::EventSink {
public:
    void emit(std::string_view name, std::string_view payload_json) override;

    std::vector<RecordedEvent> events() const;
    // The JSON payloads of the "deploy-log" events, in order.
    std::vector<std::string> log_payloads() const;

private:
    mutable std::mutex lock_;
    std::vector<RecordedEvent> events_;
};

}
