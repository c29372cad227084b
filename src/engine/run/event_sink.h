#pragma once

#include <string_view>

namespace kv::engine {

// Where a run's progress events go. The desktop shell posts them to the page on its main
// loop; the headless runner prints them. Implementations must accept calls from any thread.
// Delivery failures are the sink's own business: the engine never learns of them.
class EventSink {
public:
    virtual ~EventSink() = default;
    // name is "deploy-step" or "deploy-log"; payload is the event's compact JSON value.
    virtual void emit(std::string_view name, std::string_view payload_json) = 0;
};

}
