#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace kv::engine {

// How many bytes one channel may have sent that the server has not given back as window yet.
// A whole window sent at once overflows the queues on its way: sshd's buffer towards the
// remote command grows in many small steps, a copy each, and sshd falls behind for the best
// part of a second; a shaping router's short queue drops the burst's tail, which the stream
// recovers only after time-outs. So the bytes in flight are held to twice what the path
// carries in the shortest time a byte has taken to come back as window: enough to keep the
// path full, no more. Never below least (so that a low-delay path is never the limit) nor
// above the server's window.
//
// Each write is timed; when the window given back covers it, it yields the delay it took and
// the rate at which the server took bytes meanwhile. The delay kept is the shortest seen, the
// rate the highest of the last second.
class InFlightLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint64_t least = 512 * 1024;
    static constexpr uint64_t packet = 32 * 1024;
    static constexpr Clock::duration rate_memory = std::chrono::seconds(1);

    // window: the server's window before the first write; a larger one seen later replaces it.
    explicit InFlightLimit(uint64_t window);

    // The server's window as the library sees it now, after the writes so far.
    void window_seen(uint64_t window, Clock::time_point now);
    // `bytes` more were written at `now`.
    void sent(uint64_t bytes, Clock::time_point now);

    uint64_t limit() const;
    // How many bytes may be written before the server gives more window back.
    uint64_t room() const;
    // How many of `left` bytes to write now: none while the room is less than a packet, so that
    // the writes never shrink to slivers, unless the limit itself (a small window) or `left` is.
    uint64_t writable(uint64_t left) const;

private:
    struct Write {
        uint64_t end; // bytes sent once this write was done
        Clock::time_point at;
        uint64_t taken_then; // bytes the server had given back by then
    };
    struct RateSample {
        Clock::time_point at;
        double bytes_per_second;
    };

    void measure(const Write& write, Clock::time_point now);
    // Bytes the server has given back as window.
    uint64_t taken() const { return sent_ - in_flight_; }

    uint64_t window_;
    uint64_t sent_ = 0;
    uint64_t in_flight_ = 0;
    std::deque<Write> writes_;
    std::optional<Clock::duration> shortest_delay_;
    std::deque<RateSample> rates_; // falling rates, oldest first: the front is the highest
};

}
