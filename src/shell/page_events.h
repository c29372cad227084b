#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run/event_sink.h"
#include "shell/facility.h"
#include "shell/main_loop.h"

namespace kv::shell {

// Hands one event to one of the page's handlers. Main thread only.
class EventDelivery {
public:
    virtual ~EventDelivery() = default;
    virtual void deliver(uint64_t handler_id, std::string_view event, uint64_t event_id,
        std::string_view payload_json)
        = 0;
};

// The page's registrations: which page handler wants which event name. Main thread only.
class EventRegistry {
public:
    struct Listener {
        uint64_t event_id;
        uint64_t handler_id;
        std::string event;
    };

    // Returns the registration's id, which unlisten names.
    uint64_t listen(std::string event, uint64_t handler_id);
    void unlisten(std::string_view event, uint64_t event_id);
    // A new page load: the old page's handlers are gone, and the new page numbers its own
    // handlers from the start again.
    void forget_all();
    // Every current registration of the name, in the order they were made.
    std::vector<Listener> listeners_of(std::string_view event) const;

private:
    uint64_t next_id_ = 1;
    std::vector<Listener> listeners_;
};

// Delivers one event to every listener of its name. Main thread only.
void deliver_to_listeners(const EventRegistry& registry, EventDelivery& delivery,
    std::string_view event, std::string_view payload_json);

// The built-in "event" facility: listen, unlisten, and emit from the page to the page.
class EventFacility : public Facility {
public:
    EventFacility(std::shared_ptr<EventRegistry> registry, std::shared_ptr<EventDelivery> delivery);
    std::string_view name() const override { return "event"; }
    void call(std::string_view command, Request request) override;

private:
    static Status emit(EventFacility& events, FacilityCall& call);

    std::shared_ptr<EventRegistry> registry_;
    std::shared_ptr<EventDelivery> delivery_;
};

// The engine's sink in the app: an event from any thread reaches the page through the main
// loop, in the order emitted. Events emitted while the loop is busy wait together for its next
// turn, so a fast stream costs one wake-up of the loop per turn rather than one per event.
class PageEventSink : public engine::EventSink {
public:
    PageEventSink(std::shared_ptr<MainLoop> loop, std::shared_ptr<EventRegistry> registry,
        std::shared_ptr<EventDelivery> delivery);
    void emit(std::string_view name, std::string_view payload_json) override;

private:
    struct Event {
        std::string name;
        std::string payload_json;
    };
    // Shared with the posted turn, which may run after the sink is gone.
    struct Queue {
        std::mutex lock;
        std::vector<Event> events; // guarded by lock
    };

    std::shared_ptr<MainLoop> loop_;
    std::shared_ptr<EventRegistry> registry_;
    std::shared_ptr<EventDelivery> delivery_;
    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

}
