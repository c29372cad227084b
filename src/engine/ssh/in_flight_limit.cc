#include "engine/ssh/in_flight_limit.h"

#include <algorithm>

namespace kv::engine {

InFlightLimit::InFlightLimit(uint64_t window)
    : window_(window)
{
}

void InFlightLimit::window_seen(uint64_t window, Clock::time_point now)
{
    // The largest window seen is the server's whole window: a server may open with less.
    window_ = std::max(window_, window);
    in_flight_ = std::min(window_ - window, sent_);
    std::optional<Write> newest;
    while (!writes_.empty() && writes_.front().end <= taken()) {
        newest = writes_.front();
        writes_.pop_front();
    }
    if (newest)
        measure(*newest, now);
}

void InFlightLimit::sent(uint64_t bytes, Clock::time_point now)
{
    sent_ += bytes;
    in_flight_ += bytes;
    writes_.push_back({sent_, now, taken()});
}

void InFlightLimit::measure(const Write& write, Clock::time_point now)
{
    const Clock::duration delay = now - write.at;
    if (delay <= Clock::duration::zero())
        return;
    shortest_delay_ = std::min(delay, shortest_delay_.value_or(delay));
    const double rate = static_cast<double>(taken() - write.taken_then) / std::chrono::duration<double>(delay).count();
    while (!rates_.empty() && rates_.back().bytes_per_second <= rate)
        rates_.pop_back();
    rates_.push_back({now, rate});
    while (rates_.front().at < now - rate_memory)
        rates_.pop_front();
}

uint64_t InFlightLimit::writable(uint64_t left) const
{
    const uint64_t free = room();
    return free >= std::min({left, packet, limit()}) ? std::min(free, left) : 0;
}

uint64_t InFlightLimit::limit() const
{
    uint64_t wanted = least;
    if (!rates_.empty() && shortest_delay_) {
        const double path = rates_.front().bytes_per_second * std::chrono::duration<double>(*shortest_delay_).count();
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
