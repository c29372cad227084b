/*
 * Checks combined_output over a table of stdout and stderr pairs: each stream is trimmed, a
 * no-break space included, and the non-empty ones are joined by one newline, stdout first.
 */
#include <gtest/gtest.h>

#include "engine/ssh/channel.h"

namespace kv::engine {
namespace {

TEST(CombinedOutput, TrimsBothStreamsAndJoinsTheNonEmptyOnes)
{
    const struct {
        std::string_view out, err, combined;
    } cases[] = {
        {"", "", ""},
        {" \n\t", "x", "x"},
        {"out\n", "", "out"},
        {"\u00a0out", "\n err \n", "out\nerr"},
        {" a \n b ", "c", "a \n b\nc"},
    };
    for (const auto& c : cases) {
        RemoteOutput output{std::string(c.out), std::string(c.err), 1};
        EXPECT_EQ(combined_output(output), c.combined) << c.out << "|" << c.err;
    }
}

}
}
