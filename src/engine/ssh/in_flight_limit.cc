/*
 * Tracks how many bytes one channel has in flight against the server's window. sent records each
 * write and a point of returned bytes. window_seen derives from the reported window how much has
 * come back, times the newest fully returned write and samples the rate. limit, room and writable
 * turn the shortest delay and the highest kept rate into how much to write next. The count in
 * flight stays right only if every write is passed to sent before the next window_seen.
 */
#include "engine/ssh/in_flight_limit.h"

#include <algorithm>

namespace kv::engine {

InFlightLimit::InFlightLimit(uint64_t window, std::optional<Clock::duration> round_trip)
    : window_(window)
    , round_trip_(round_trip)
{
}

void InFlightLimit::window_seen(uint64_t window, Clock::time_point now)
{
    // The largest window seen is the server's whole window: a server may open with less.
    window_ = std::max(window_, window);
    const uint64_t taken_before = taken();
    // The part of the largest window not currently free is outstanding, capped at what was sent.
    // Example: window_ 2 MiB, reported 1.5 MiB, sent_ 1 MiB gives 0.5 MiB in flight and 0.5 MiB
    // taken.
    in_flight_ = std::min(window_ - window, sent_);
    std::optional<Write> newest;
    // All writes covered by this return came back at the same moment, so only the newest, sent
    // last, is timed: it gives the shortest delay.
    while (!writes_.empty() && writes_.front().end <= taken()) {
        newest = writes_.front();
        writes_.pop_front();
    }
    if (newest)
        measure_delay(*newest, now);
    if (taken() > taken_before)
        measure_rate(now);
}

void InFlightLimit::sent(uint64_t bytes, Clock::time_point now)
{
    sent_ += bytes;
    in_flight_ += bytes;
    writes_.push_back({sent_, now});
    taken_history_.push_back({now, taken()});
}

void InFlightLimit::measure_delay(const Write& write, Clock::time_point now)
{
    const Clock::duration delay = now - write.at;
    if (delay > Clock::duration::zero())
        shortest_delay_ = std::min(delay, shortest_delay_.value_or(delay));
}

void InFlightLimit::measure_rate(Clock::time_point now)
{
    taken_history_.push_back({now, taken()});
    if (!shortest_delay_)
        return;
    const Clock::time_point span_start = now - *shortest_delay_;
    // Drops history points while the next one is also at least the shortest delay old. If even the
    // front is younger, the span is too short and no rate is taken.
    while (taken_history_.size() > 1 && taken_history_[1].at <= span_start)
        taken_history_.pop_front();
    const Taken& start = taken_history_.front();
    if (start.at > span_start)
        return;
    const double rate = static_cast<double>(taken() - start.bytes) / std::chrono::duration<double>(now - start.at).count();
    // A stall of the window, a lost segment's time-out, tells nothing new about the path: only
    // the time in which window came back ages what was measured.
    const Clock::duration since_last = last_rate_at_ ? now - *last_rate_at_ : Clock::duration::zero();
    // Age grows by the time since the last rate, capped at the larger of the shortest delay and
    // stall_least. Example: a 5 ms shortest delay and 2 s without window adds only 100 ms.
    rate_age_ += std::min(since_last, std::max(*shortest_delay_, stall_least));
    last_rate_at_ = now;
    // Rates no higher than the new one leave from the back, keeping rates_ falling, so its front
    // is the highest within memory.
    while (!rates_.empty() && rates_.back().bytes_per_second <= rate)
        rates_.pop_back();
    rates_.push_back({rate_age_, rate});
    const Clock::duration memory = std::max(rate_memory, rate_memory_delays * *shortest_delay_);
    while (rates_.front().age < rate_age_ - memory)
        rates_.pop_front();
}

uint64_t InFlightLimit::writable(uint64_t left) const
{
    const uint64_t free = room();
    // Example: room 20 KiB, left 1 MiB, limit 512 KiB sets the threshold at packet (32 KiB), so
    // nothing is written. With left 10 KiB the threshold is 10 KiB, and 10 KiB is written.
    return free >= std::min({left, packet, limit()}) ? std::min(free, left) : 0;
}

uint64_t InFlightLimit::limit() const
{
    const std::optional<Clock::duration> delay = shortest_delay_ ? shortest_delay_ : round_trip_;
    // Before any rate exists, a known delay of 20 ms or more starts with the whole window.
    if (rates_.empty() && delay && *delay >= long_round_trip)
        return window_;
    uint64_t wanted = least;
    if (!rates_.empty() && shortest_delay_) {
        const double path = rates_.front().bytes_per_second * std::chrono::duration<double>(*shortest_delay_).count();
        // Example: 10 MB/s over a 5 ms shortest delay carries 50 KB, so 100 KB is wanted. That is
        // below least, so the limit stays 512 KiB.
        wanted = std::max(wanted, static_cast<uint64_t>(2 * path));
    }
    return std::min(wanted, window_);
}

uint64_t InFlightLimit::room() const
{
    const uint64_t most = limit();
    return most > in_flight_ ? most - in_flight_ : 0;
}

}
