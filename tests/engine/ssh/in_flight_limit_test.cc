#include "engine/ssh/in_flight_limit.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <random>

#include <gtest/gtest.h>

namespace kv::engine {
namespace {

using namespace std::chrono_literals;
using Clock = InFlightLimit::Clock;

constexpr uint64_t window = 2 * 1024 * 1024;
constexpr uint64_t piece = 64 * 1024;

struct Path {
    double rate;            // bytes a second the path carries at most
    Clock::duration delay;  // from a write to its window coming back, with nothing queued
    double packet_loss = 0; // the share of 1448-byte segments lost
};

struct Outcome {
    uint64_t highest_limit = 0;
    uint64_t last_limit = 0;
    uint64_t delivered = 0; // bytes given back as window
};

enum class Sender {
    Limited,
    WholeWindow
};

// How much later than the path's delay a piece comes back, from its own losses: a lost
// segment is sent again after a round trip, and when that is lost too, after a time-out more.
class Losses {
public:
    explicit Losses(const Path& path)
        : segments_(static_cast<int>(piece / segment), path.packet_loss)
        , again_lost_(path.packet_loss)
        , delay_(path.delay)
    {
    }

    Clock::duration extra()
    {
        int lost = segments_(random_);
        if (lost == 0)
            return {};
        for (int i = 0; i < lost; ++i) {
            if (again_lost_(random_))
                return delay_ + time_out;
        }
        return delay_;
    }

private:
    static constexpr uint64_t segment = 1448;
    static constexpr Clock::duration time_out = 1s;
    std::mt19937 random_{7};
    std::binomial_distribution<int> segments_;
    std::bernoulli_distribution again_lost_;
    Clock::duration delay_;
};

// A channel over `path`: a write comes back as window `delay` after the path has carried it,
// the path carrying one piece after the other at its rate. A lost segment holds its piece
// back, and every piece behind it with it, since the server takes the bytes in order. Writes
// whenever the sender leaves room, for `length`.
Outcome run_path(const Path& path, Clock::duration length, Sender sender = Sender::Limited,
    std::optional<Clock::duration> round_trip = std::nullopt)
{
    InFlightLimit limit(window, round_trip);
    const Clock::time_point start{};
    const auto piece_time = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(piece / path.rate));
    Losses losses(path);
    std::deque<Clock::time_point> returns; // when each piece in flight comes back
    Clock::time_point path_free = start;
    uint64_t in_flight = 0;
    Outcome outcome{limit.limit(), 0};
    for (Clock::time_point now = start; now < start + length; now += std::chrono::microseconds(100)) {
        while (!returns.empty() && returns.front() <= now) {
            returns.pop_front();
            in_flight -= piece;
            outcome.delivered += piece;
            limit.window_seen(window - in_flight, now);
        }
        auto room = [&] { return sender == Sender::Limited ? limit.room() : window - in_flight; };
        while (room() >= piece) {
            path_free = std::max(path_free, now) + piece_time;
            Clock::time_point back = path_free + path.delay + losses.extra();
            returns.push_back(returns.empty() ? back : std::max(back, returns.back()));
            in_flight += piece;
            limit.sent(piece, now);
        }
        outcome.highest_limit = std::max(outcome.highest_limit, limit.limit());
    }
    outcome.last_limit = limit.limit();
    return outcome;
}

uint64_t highest_limit(double rate, Clock::duration delay, Clock::duration length)
{
    return run_path({rate, delay}, length).highest_limit;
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

TEST(InFlightLimit, KeepsPaceWithTheWholeWindowOverALongLossyPath)
{
    struct Case {
        const char* path;
        Path shape;
    };
    // 100 Mbit/s; the delays are round trips, of 50, 100 and 300 ms each way.
    const Case cases[] = {
        {"100 ms, no loss", {12.5e6, 100ms}},
        {"200 ms, 1 % lost", {12.5e6, 200ms, 0.01}},
        {"600 ms, 3 % lost", {12.5e6, 600ms, 0.03}},
    };
    for (const Case& c : cases) {
        const Outcome limited = run_path(c.shape, 120s);
        const Outcome whole = run_path(c.shape, 120s, Sender::WholeWindow);
        EXPECT_GE(static_cast<double>(limited.delivered), 0.95 * static_cast<double>(whole.delivered)) << c.path;
    }
}

TEST(InFlightLimit, ALongRoundTripStartsWithTheWholeWindow)
{
    // 100 Mbit/s, 100 ms: from the least, the first round trips go at a fraction of the path.
    const Path path{12.5e6, 100ms};
    const double whole = static_cast<double>(run_path(path, 600ms, Sender::WholeWindow).delivered);
    EXPECT_LT(static_cast<double>(run_path(path, 600ms).delivered), 0.9 * whole);
    EXPECT_GE(static_cast<double>(run_path(path, 600ms, Sender::Limited, 100ms).delivered), 0.95 * whole);

    // A short round trip starts from the least; a long one that the first write belies ends there.
    EXPECT_EQ(run_path({300e6, 200us}, 1s, Sender::Limited, 200us).highest_limit, InFlightLimit::least);
    EXPECT_EQ(run_path({300e6, 200us}, 1s, Sender::Limited, 50ms).last_limit, InFlightLimit::least);
}

TEST(InFlightLimit, LossOnAShortPathLeavesTheLimitLow)
{
    // What the limit is for: a short path gets no burst of the whole window, lossy or not.
    const Outcome outcome = run_path({12.5e6, 1ms, 0.03}, 3s);
    EXPECT_EQ(outcome.highest_limit, InFlightLimit::least);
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
