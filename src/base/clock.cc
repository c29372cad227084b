/*
 * Reads the realtime clock and scales it to nanoseconds or milliseconds since the Unix epoch as
 * 128-bit unsigned values, so the products cannot overflow.
 */
#include "base/clock.h"

#include <time.h>

namespace kv::base {

namespace {

struct timespec now()
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

}

u128 unix_nanos()
{
    auto ts = now();
    // A negative seconds value would wrap when cast to unsigned, so it is reported as 0.
    if (ts.tv_sec < 0)
        return 0;
    return static_cast<u128>(ts.tv_sec) * 1'000'000'000u + static_cast<u128>(ts.tv_nsec);
}

u128 unix_millis()
{
    auto ts = now();
    if (ts.tv_sec < 0)
        return 0;
    // Nanoseconds are divided before the add, so milliseconds truncate: 1 s and 999,999,999 ns
    // give 1999.
    return static_cast<u128>(ts.tv_sec) * 1000u + static_cast<u128>(ts.tv_nsec / 1'000'000);
}

}
