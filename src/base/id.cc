/*
 * Builds identifiers from a prefix, the current nanosecond time in hex and a process-wide counter
 * in hex. For example, prefix "r", nanos 255 and counter 10 give "r-ff-a".
 */
#include "base/id.h"

#include <atomic>

#include <fmt/format.h>

#include "base/u128.h"

namespace kv::base {

namespace {

std::atomic<uint64_t> id_counter{0};

}

std::string format_id(std::string_view prefix, u128 nanos, uint64_t counter)
{
    return fmt::format("{}-{}-{:x}", prefix, u128_hex(nanos), counter);
}

std::string new_id(std::string_view prefix)
{
    u128 nanos = unix_nanos();
    uint64_t counter = id_counter.fetch_add(1);
    return format_id(prefix, nanos, counter);
}

}
