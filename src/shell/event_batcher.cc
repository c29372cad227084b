/*
 * Queues page events as comma-joined JSON array elements in steps, each step optionally followed
 * by work that waits on it. deliver and schedule post one flush to the main loop. flush sends a
 * step only while no batch is in flight, and batch_taken lets the next one go. page_replaced drops
 * unsent events but keeps the waiting work.
 */
#include "shell/event_batcher.h"

#include "json/writer.h"

namespace kv::shell {

std::shared_ptr<EventBatcher> EventBatcher::create(std::shared_ptr<MainLoop> loop, Send send,
    size_t batch_bytes)
{
    return std::shared_ptr<EventBatcher>(
        new EventBatcher(std::move(loop), std::move(send), batch_bytes));
}

EventBatcher::EventBatcher(std::shared_ptr<MainLoop> loop, Send send, size_t batch_bytes)
    : loop_(std::move(loop))
    , send_(std::move(send))
    , batch_bytes_(batch_bytes)
{
}

void EventBatcher::deliver(uint64_t handler_id, std::string_view event, uint64_t event_id,
    std::string_view payload_json)
{
    // Events delivered after waiting work start a new step, so they are sent only after that work
    // has run. The size test runs before appending, so a batch can pass batch_bytes by one event:
    // with a limit of 10, a 9-byte batch still takes a 30-byte event and becomes 39 bytes.
    if (queue_.empty() || !queue_.back().then.empty() || queue_.back().events.size() >= batch_bytes_)
        queue_.emplace_back();
    std::string& events = queue_.back().events;
    if (!events.empty())
        events += ',';
    json::Writer writer(events, json::Layout::Compact);
    writer.begin_array();
    writer.number(std::to_string(handler_id));
    writer.string(event);
    writer.number(std::to_string(event_id));
    writer.string(payload_json);
    writer.end_array();
    schedule();
}

void EventBatcher::after_delivered(std::function<void()> work)
{
    // An empty queue means every earlier event has already been handed to the page, so the work
    // runs at once.
    if (queue_.empty()) {
        work();
        return;
    }
    queue_.back().then.push_back(std::move(work));
}

void EventBatcher::schedule()
{
    // While a batch is in flight, batch_taken calls schedule again once the page has run it.
    if (scheduled_ || in_flight_ > 0)
        return;
    scheduled_ = true;
    // The posted task holds only a weak pointer, so it does nothing if the batcher is gone by the
    // time it runs.
    loop_->post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->flush();
    });
}

// Sends one batch, and runs the work that waited for it or for nothing; the next batch waits
// until the page has taken this one.
void EventBatcher::flush()
{
    scheduled_ = false;
    while (in_flight_ == 0 && !queue_.empty()) {
        Step step = std::move(queue_.front());
        queue_.pop_front();
        // A step emptied by page_replaced sends nothing, and its work runs without waiting.
        if (!step.events.empty()) {
            ++in_flight_;
            send_("[" + step.events + "]");
        }
        for (auto& work : step.then)
            work();
    }
}

void EventBatcher::batch_taken()
{
    --in_flight_;
    if (!queue_.empty())
        schedule();
}

void EventBatcher::page_replaced()
{
    for (Step& step : queue_)
        step.events.clear();
    // Only steps that still carry work survive, now with no events.
    std::erase_if(queue_, [](const Step& step) { return step.then.empty(); });
}
}
