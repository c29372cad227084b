#pragma once

#include <mutex>

#include "engine/run/event_sink.h"

namespace kv::commands {

// Prints each event as one line {"event":NAME,"payload":PAYLOAD} on standard error.
// Thread-safe: lines never interleave.
class StderrEventSink final : public engine::EventSink {
public:
    void emit(std::string_view name, std::string_view payload_json) override;

private:
    std::mutex lock_;
};

}
