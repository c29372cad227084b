#include "shell/event_batcher.h"

#include "json/writer.h"

namespace kv::shell {

std::shared_ptr<EventBatcher> EventBatcher::create(std::shared_ptr<MainLoop> loop, Send send)
{
    return std::shared_ptr<EventBatcher>(new EventBatcher(std::move(loop), std::move(send)));
}

EventBatcher::EventBatcher(std::shared_ptr<MainLoop> loop, Send send)
    : loop_(std::move(loop))
    , send_(std::move(send))
{
}

void EventBatcher::deliver(uint64_t handler_id, std::string_view event, uint64_t event_id,
    std::string_view payload_json)
{
    if (queue_.empty() || !queue_.back().then.empty())
        queue_.emplace_back();
    std::string& events = queue_.back().events;
    if (!events.empty())
        events += ',';
    json::Writer writer(events, json::Layout::compact);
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
    if (queue_.empty()) {
        work();
        return;
    }
    queue_.back().then.push_back(std::move(work));
}

void EventBatcher::schedule()
{
    if (scheduled_ || in_flight_ > 0)
        return;
    scheduled_ = true;
    loop_->post([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->flush();
    });
}

void EventBatcher::flush()
{
    scheduled_ = false;
    if (in_flight_ > 0)
        return;
    std::vector<Step> steps;
    steps.swap(queue_);
    for (Step& step : steps) {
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
    std::erase_if(queue_, [](const Step& step) { return step.then.empty(); });
}
}
