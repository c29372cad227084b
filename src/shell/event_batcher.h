#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/main_loop.h"
#include "shell/page_events.h"

namespace kv::shell {

// Hands the events for one page over in as few calls as the page can take: what is delivered
// while the page still runs the last batch goes into the next one, in order. A page that got one
// call per event would spend itself running them and draw no frame until the stream stops; one
// that got a whole burst in one call would draw no frame until it had run it all. So a batch
// holds at most `batch_bytes` of events, and the rest wait, all of them, for the next frame.
// Main thread only.
class EventBatcher : public EventDelivery, public std::enable_shared_from_this<EventBatcher> {
public:
    // Hands one batch to the page: a JSON array of [handler id, event, event id, payload as
    // JSON text]. The sender calls batch_taken() once the page has run it, or failed to.
    using Send = std::function<void(std::string batch_json)>;

    // What the page must take in a frame to keep up with a build: BuildKit prints a step's lines
    // back to back, tens of thousands a second, and a page that draws a streaming log has frames
    // of 40-50 ms, so a batch holds some 4,000 log lines (of BuildKit's 90 bytes), which the page
    // runs in a few milliseconds. Half of this let the window fall behind such a build by a fifth.
    static constexpr size_t default_batch_bytes = 512 * 1024;

    static std::shared_ptr<EventBatcher> create(std::shared_ptr<MainLoop> loop, Send send,
        size_t batch_bytes = default_batch_bytes);

    void deliver(uint64_t handler_id, std::string_view event, uint64_t event_id,
        std::string_view payload_json) override;

    // Runs work once every event delivered before it has been handed to the page, so that what
    // work sends to the page arrives after those events (a request's answer after the log lines
    // of the run it ends).
    void after_delivered(std::function<void()> work);

    // One batch handed over has been run by the page (batches finish in the order sent).
    void batch_taken();

    // A new page replaced the old one: the events not yet sent name the old page's handlers,
    // whose ids the new page hands out afresh, and are dropped. The waiting work still runs.
    void page_replaced();

private:
    EventBatcher(std::shared_ptr<MainLoop> loop, Send send, size_t batch_bytes);

    // Events to send in one call, then the work that waits behind them.
    struct Step {
        std::string events; // the batch's elements, comma-separated
        std::vector<std::function<void()>> then;
    };

    void schedule();
    void flush();

    std::shared_ptr<MainLoop> loop_;
    Send send_;
    size_t batch_bytes_;
    std::deque<Step> queue_;
    int in_flight_ = 0;
    bool scheduled_ = false;
};

}
