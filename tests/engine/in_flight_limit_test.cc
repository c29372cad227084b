#include "engine/ssh/in_flight_limit.h"

#include <algorithm>
#include <deque>

#include <gtest/gtest.h>

namespace kv::engine {
namespace {

using namespace std::chrono_literals;
using Clock = InFlightLimit::Clock;

constexpr uint64_t window = 2 * 1024 * 1024;
constexpr uint64_t piece = 64 * 1024;

// A channel over a path of a fixed rate and delay: every write comes back as window `delay`
// after it was sent, and the server takes at most `rate` bytes a second. Writes whenever the
// limit leaves room, for `length`, and gives the highest limit seen.
uint64_t highest_limit(double rate, Clock::duration delay, Clock::duration length)
{
    InFlightLimit limit(window);
    const Clock::time_point start{};
    const auto piece_time = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(piece / rate));
    std::deque<Clock::time_point> returns; // when each piece in flight comes back
    Clock::time_point path_free = start;
    uint64_t in_flight = 0;
    uint64_t highest = limit.limit();
    for (Clock::time_point now = start; now < start + length; now += std::chrono::microseconds(100)) {
        while (!returns.empty() && returns.front() <= now) {
            returns.pop_front();
            in_flight -= piece;
            limit.window_seen(window - in_flight, now);
        }
        while (limit.room() >= piece) {
            path_free = std::max(path_free, now) + piece_time;
            returns.push_back(path_free + delay);
            in_flight += piece;
            limit.sent(piece, now);
        }
        highest = std::max(highest, limit.limit());
    }
    return highest;
}

TEST(InFlightLimit, HoldsTwiceWhatThePathCarriesWithinLeastAndTheWindow)
{
    struct Case {
        const char* path;
        double rate;
        Clock::duration delay;
        uint64_t low;
        uint64_t high;
    };
    const Case cases[] = {
        // 300 MB/s with 0.2 ms carries 60 KB: the least holds.
        {"loopback", 300e6, 200us, InFlightLimit::least, InFlightLimit::least},
        {"100 Mbit/s, 1 ms", 12.5e6, 1ms, InFlightLimit::least, InFlightLimit::least},
        // 12.5 MB/s with 50 ms carries 625 KB: twice that, give or take a piece's time.
        {"100 Mbit/s, 50 ms", 12.5e6, 50ms, 1'150'000, 1'600'000},
        {"1 Gbit/s, 20 ms", 125e6, 20ms, window, window},
    };
    for (const Case& c : cases) {
        const uint64_t highest = highest_limit(c.rate, c.delay, 3s);
        EXPECT_GE(highest, c.low) << c.path;
        EXPECT_LE(highest, c.high) << c.path;
    }
}

TEST(InFlightLimit, RoomComesBackOnlyWithTheWindow)
{
    InFlightLimit limit(window);
    Clock::time_point now{};
    EXPECT_EQ(limit.room(), InFlightLimit::least);
    limit.sent(InFlightLimit::least - piece, now);
    EXPECT_EQ(limit.room(), piece);
    limit.sent(piece, now);
    EXPECT_EQ(limit.room(), 0u);
    limit.window_seen(window - InFlightLimit::least, now + 1ms);
    EXPECT_EQ(limit.room(), 0u);
    limit.window_seen(window - InFlightLimit::least + piece, now + 2ms);
    EXPECT_EQ(limit.room(), piece);
    EXPECT_EQ(limit.writable(3 * piece), piece);
    // Less room than a packet: nothing, unless the bytes left are fewer.
    limit.sent(piece - 20 * 1024, now + 2ms);
    EXPECT_EQ(limit.writable(piece), 0u);
    EXPECT_EQ(limit.writable(10 * 1024), 10u * 1024);
}

TEST(InFlightLimit, SmallOrLateWindowsStillLetEveryByteThrough)
{
    // dropbear opens with 24 KiB: less than a packet, and the whole limit.
    constexpr uint64_t small = 24 * 1024;
    InFlightLimit limit(small);
    Clock::time_point now{};
    EXPECT_EQ(limit.writable(piece), small);
    limit.sent(small, now);
    limit.window_seen(0, now);
    EXPECT_EQ(limit.writable(piece), 0u);
    limit.window_seen(small, now + 1ms);
    EXPECT_EQ(limit.writable(piece), small);

    // A server that opens with no window and gives it later.
    InFlightLimit late(0);
    EXPECT_EQ(late.writable(piece), 0u);
    late.window_seen(window, now);
    EXPECT_EQ(late.writable(piece), piece);
}

}
}
