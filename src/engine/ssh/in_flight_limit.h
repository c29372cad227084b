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
// Each write is timed; when the window given back covers it, it yields the delay it took. The
// delay kept is the shortest seen. The rate is taken over the last span of that shortest delay
// each time window comes back, and the highest of the last second (or of the last few such
// delays, on a long path) is kept, a stall of the window not counting as time. Over a lossy
// path every lost segment holds back the bytes behind it for a round trip, and they come back
// as window together: a rate over each write's own, stretched delay would fall below what the
// path carries, and the limit with it, until the stream ran at the least; over the shortest
// delay it sees what the path delivered.
class InFlightLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr uint64_t least = 512 * 1024;
    static constexpr uint64_t packet = 32 * 1024;
    static constexpr Clock::duration rate_memory = std::chrono::seconds(1);
    // On a long path the rate is kept for at least this many of its shortest delays, so that
    // the rounds between two losses' returns do not forget it.
    static constexpr int rate_memory_delays = 4;
    // No window back for longer than this and than the shortest delay is a stall. On a short
    // path the window comes back in chunks, many shortest delays apart.
    static constexpr Clock::duration stall_least = std::chrono::milliseconds(100);

    // A round trip at least this long makes a path long: there a window sent at once arrives
    // spread over the trip, at the path's pace, so the stream may start with the whole window,
    // as OpenSSH's does, instead of taking a round trip for every doubling from the least.
    static constexpr Clock::duration long_round_trip = std::chrono::milliseconds(20);

    // window: the server's window before the first write; a larger one seen later replaces it.
    // round_trip: how long a request on the session took to be answered, when known; it stands
    // for the shortest delay until the first write comes back.
    explicit InFlightLimit(uint64_t window, std::optional<Clock::duration> round_trip = std::nullopt);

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
    };
    struct RateSample {
        Clock::duration age; // rate_age_ when it was measured
        double bytes_per_second;
    };
    struct Taken {
        Clock::time_point at;
        uint64_t bytes; // bytes the server had given back by then
    };

    void measure_delay(const Write& write, Clock::time_point now);
    void measure_rate(Clock::time_point now);
    // Bytes the server has given back as window.
    uint64_t taken() const { return sent_ - in_flight_; }

    uint64_t window_;
    std::optional<Clock::duration> round_trip_;
    uint64_t sent_ = 0;
    uint64_t in_flight_ = 0;
    std::deque<Write> writes_;
    // What had been given back when, for the last shortest delay: the front is the newest
    // point at least that delay old.
    std::deque<Taken> taken_history_;
    std::optional<Clock::duration> shortest_delay_;
    std::deque<RateSample> rates_; // falling rates, oldest first: the front is the highest
    Clock::duration rate_age_{};   // the time in which the rates were measured, stalls left out
    std::optional<Clock::time_point> last_rate_at_;
};

}
