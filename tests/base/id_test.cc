/*
 * Tests identifiers built as prefix, time piece and hex counter joined by dashes. It checks
 * counter formatting, fixed formatting of given pieces, and uniqueness across threads.
 */
#include "base/id.h"

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kv::base {
namespace {

// The counter is the text after the last dash. The prefixes used here contain no dash.
std::string counter_piece(const std::string& id)
{
    return id.substr(id.rfind('-') + 1);
}

TEST(NewId, CounterStartsAtZeroAndCountsInHex)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 256; ++i)
        ids.push_back(new_id("server"));
    // The counter starts at 0 and increases by one per call, so call 16 is "10" and call 255 is
    // "ff" in hex.
    EXPECT_EQ(counter_piece(ids[0]), "0");
    EXPECT_EQ(counter_piece(ids[1]), "1");
    EXPECT_EQ(counter_piece(ids[16]), "10");
    EXPECT_EQ(counter_piece(ids[255]), "ff");
    EXPECT_TRUE(ids[0].starts_with("server-"));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

TEST(NewId, FormatsPiecesWithoutLeadingZeros)
{
    // The middle piece is the u128 value in lowercase hex without padding, and the last piece is
    // the counter.
    EXPECT_EQ(format_id("server", static_cast<u128>(1734200000123456789ull), 0), "server-18111db640d74d15-0");
    EXPECT_EQ(format_id("compose", 0, 3), "compose-0-3");
    // Maximum values give 32 and 16 hex digits, the widest each piece can be.
    EXPECT_EQ(format_id("hist", ~u128{0}, ~uint64_t{0}),
        "hist-ffffffffffffffffffffffffffffffff-ffffffffffffffff");
}

TEST(NewId, ConcurrentCallsNeverShareAnId)
{
    std::vector<std::vector<std::string>> per_thread(8);
    std::vector<std::thread> threads;
    for (auto& ids : per_thread)
        threads.emplace_back([&ids] {
            for (int i = 0; i < 1000; ++i)
                ids.push_back(new_id("deploy"));
        });
    for (auto& thread : threads)
        thread.join();
    std::set<std::string> counters;
    for (const auto& ids : per_thread)
        for (const auto& id : ids)
            counters.insert(counter_piece(id));
    // Eight threads making 1000 calls each must yield 8000 distinct counters, so no two calls,
    // even concurrent ones, receive the same counter.
    EXPECT_EQ(counters.size(), 8000u);
}

}
}
