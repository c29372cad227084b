/*
 * Carries events to the page's handlers. EventRegistry records which handler wants which event
 * name, and deliver_to_listeners sends one payload to each registration of a name through
 * EventDelivery. EventFacility takes listen, unlisten, emit and emit_to from the page.
 * PageEventSink takes events from any thread, queues them, and posts one main-loop turn per batch
 * to deliver them.
 */
#include "shell/page_events.h"

#include <algorithm>
#include <fmt/core.h>

#include "json/fields.h"
#include "json/writer.h"

namespace kv::shell {

uint64_t EventRegistry::listen(std::string event, uint64_t handler_id)
{
    // Registration ids start at 1 and only grow. forget_all clears the registrations but does not
    // rewind this counter.
    uint64_t id = next_id_++;
    listeners_.push_back({id, handler_id, std::move(event)});
    return id;
}

void EventRegistry::unlisten(std::string_view event, uint64_t event_id)
{
    // Both the name and the id must match, so an id given with the wrong event name, or an unknown
    // id, removes nothing.
    std::erase_if(listeners_, [&](const Listener& listener) {
        return listener.event_id == event_id && listener.event == event;
    });
}

void EventRegistry::forget_all()
{
    listeners_.clear();
}

std::vector<EventRegistry::Listener> EventRegistry::listeners_of(std::string_view event) const
{
    // Returns a copy, so a delivery handler can listen or unlisten without disturbing the loop
    // that is delivering.
    std::vector<Listener> found;
    std::ranges::copy_if(listeners_, std::back_inserter(found),
        [&](const Listener& listener) { return listener.event == event; });
    return found;
}

void deliver_to_listeners(const EventRegistry& registry, EventDelivery& delivery,
    std::string_view event, std::string_view payload_json)
{
    for (const auto& listener : registry.listeners_of(event))
        delivery.deliver(listener.handler_id, event, listener.event_id, payload_json);
}

namespace {

// Ids the page holds as numbers: fifteen digits stay exact in a double.
constexpr uint64_t largest_id = 999'999'999'999'999;

Result<uint64_t> id_argument(const FacilityCall& call, std::string_view key, std::string_view detail)
{
    uint64_t id = TRY(call.arg<uint64_t>(key, detail));
    // A value that parses but exceeds the limit gets the same invalid-arguments text as a missing
    // one.
    if (id > largest_id)
        return fail(commands::invalid_args_text(key, call.command(), detail));
    return id;
}

std::string compact(const json::Value& value)
{
    std::string out;
    json::Writer writer(out, json::Layout::Compact);
    writer.value(value);
    return out;
}
}

EventFacility::EventFacility(std::shared_ptr<EventRegistry> registry,
    std::shared_ptr<EventDelivery> delivery)
    : registry_(std::move(registry))
    , delivery_(std::move(delivery))
{
}

void EventFacility::call(std::string_view command, Request request)
{
    static constexpr FacilityRow<EventFacility> table[] = {
        {"listen", [](EventFacility& events, FacilityCall& call) -> Status {
             auto event = TRY(call.arg<std::string>("event", "missing event name"));
             uint64_t handler = TRY(id_argument(call, "handler", "missing handler id"));
             return call.resolve(std::to_string(events.registry_->listen(std::move(event), handler)));
         }},
        {"unlisten", [](EventFacility& events, FacilityCall& call) -> Status {
             auto event = TRY(call.arg<std::string>("event", "missing event name"));
             uint64_t event_id = TRY(id_argument(call, "eventId", "missing event id"));
             events.registry_->unlisten(event, event_id);
             return call.resolve("null");
         }},
        {"emit", emit},
        {"emit_to", emit},
    };
    FacilityCall call(command, std::move(request));
    auto payload = call.payload();
    // Every command here reads named fields, so a payload that is not a JSON object is rejected
    // before any table lookup.
    if (!payload || (*payload)->kind != json::Kind::Object)
        return call.reject(fmt::format("invalid args for command {}", call.name()));
    run_facility_command<EventFacility>(*this, table, std::move(call));
}

Status EventFacility::emit(EventFacility& events, FacilityCall& call)
{
    auto event = TRY(call.arg<std::string>("event", "missing event name"));
    // A missing "payload" field is delivered as the JSON text null. Any other value is rewritten
    // in compact form.
    const json::Value* payload = TRY(call.payload())->find("payload");
    deliver_to_listeners(*events.registry_, *events.delivery_, event, payload == nullptr ? "null" : compact(*payload));
    return call.resolve("null");
}

PageEventSink::PageEventSink(std::shared_ptr<MainLoop> loop,
    std::shared_ptr<EventRegistry> registry,
    std::shared_ptr<EventDelivery> delivery)
    : loop_(std::move(loop))
    , registry_(std::move(registry))
    , delivery_(std::move(delivery))
{
}

void PageEventSink::emit(std::string_view name, std::string_view payload_json)
{
    // Only the event that finds the queue empty posts a turn. Later events join that batch until
    // the turn takes it.
    bool first = false;
    {
        std::lock_guard guard(queue_->lock);
        first = queue_->events.empty();
        queue_->events.push_back({std::string(name), std::string(payload_json)});
    }
    if (!first)
        return;
    // The turn holds its own shared pointers, so it still works if the sink has been destroyed
    // before it runs.
    loop_->post([queue = queue_, registry = registry_, delivery = delivery_] {
        std::vector<Event> events;
        {
            std::lock_guard guard(queue->lock);
            // The lock is held only for the swap. Events emitted during delivery start a new queue
            // and post a new turn, which runs after this one.
            events.swap(queue->events);
        }
        for (const Event& event : events)
            deliver_to_listeners(*registry, *delivery, event.name, event.payload_json);
    });
}
}
