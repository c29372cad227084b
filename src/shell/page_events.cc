#include "shell/page_events.h"

#include <algorithm>
#include <fmt/core.h>
#include <optional>

#include "json/value.h"
#include "json/writer.h"

namespace kv::shell {

uint64_t EventRegistry::listen(std::string event, uint64_t handler_id)
{
    uint64_t id = next_id_++;
    listeners_.push_back({id, handler_id, std::move(event)});
    return id;
}

void EventRegistry::unlisten(std::string_view event, uint64_t event_id)
{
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

std::optional<uint64_t> whole_number(const json::Value* value)
{
    if (value == nullptr || value->kind != json::Kind::number || value->text.find_first_not_of("0123456789") != std::string::npos || value->text.empty() || value->text.size() > 15) {
        return std::nullopt;
    }
    return std::stoull(value->text);
}

const std::string* text_member(const json::Value& args, std::string_view key)
{
    const json::Value* member = args.find(key);
    return member != nullptr && member->kind == json::Kind::string ? &member->text : nullptr;
}

std::string compact(const json::Value& value)
{
    std::string out;
    json::Writer writer(out, json::Layout::compact);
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
    auto args = json::parse_value(request.payload_json);
    if (!args || args->kind != json::Kind::object) {
        request.reply->reject(fmt::format("invalid args for command {}", request.name));
        return;
    }
    const std::string* event = text_member(*args, "event");
    if (event == nullptr) {
        request.reply->reject(
            fmt::format("invalid args `event` for command `{}`: missing event name", command));
        return;
    }
    if (command == "listen") {
        auto handler = whole_number(args->find("handler"));
        if (!handler) {
            request.reply->reject(
                fmt::format("invalid args `handler` for command `{}`: missing handler id", command));
            return;
        }
        request.reply->resolve(std::to_string(registry_->listen(*event, *handler)));
    } else if (command == "unlisten") {
        auto event_id = whole_number(args->find("eventId"));
        if (!event_id) {
            request.reply->reject(
                fmt::format("invalid args `eventId` for command `{}`: missing event id", command));
            return;
        }
        registry_->unlisten(*event, *event_id);
        request.reply->resolve("null");
    } else if (command == "emit" || command == "emit_to") {
        const json::Value* payload = args->find("payload");
        std::string payload_json = payload == nullptr ? "null" : compact(*payload);
        deliver_to_listeners(*registry_, *delivery_, *event, payload_json);
        request.reply->resolve("null");
    } else {
        reject_unknown_command(request);
    }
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
    bool first = false;
    {
        std::lock_guard guard(queue_->lock);
        first = queue_->events.empty();
        queue_->events.push_back({std::string(name), std::string(payload_json)});
    }
    if (!first)
        return;
    loop_->post([queue = queue_, registry = registry_, delivery = delivery_] {
        std::vector<Event> events;
        {
            std::lock_guard guard(queue->lock);
            events.swap(queue->events);
        }
        for (const Event& event : events)
            deliver_to_listeners(*registry, *delivery, event.name, event.payload_json);
    });
}
}
