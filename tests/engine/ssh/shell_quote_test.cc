/*
 * Checks, case by case, that shell_quote wraps a value in single quotes, writes each embedded
 * quote as '\'' and leaves $, backslashes, double quotes and newlines untouched.
 */
#include "engine/ssh/shell_quote.h"

#include <gtest/gtest.h>

namespace kv::engine {
namespace {

TEST(ShellQuote, EnclosesInSingleQuotesAndEscapesOnlySingleQuotes)
{
    const struct {
        std::string_view value;
        std::string_view quoted;
    } cases[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"a b $HOME \\n \"q\"", "'a b $HOME \\n \"q\"'"},
        {"line\nfeed", "'line\nfeed'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell_quote(c.value), c.quoted) << c.value;
}

}
}
