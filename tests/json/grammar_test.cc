#include <filesystem>

#include <gtest/gtest.h>

#include "base/file.h"
#include "json/value.h"
#include "support/json_suite.h"

namespace kv::json {
namespace {

using namespace std::literals;

TEST(JsonTestSuite, AcceptsEveryValidDocument)
{
    // Files prefixed "y_" must parse. The non-empty assertion makes a missing suite fail instead
    // of letting the loop pass with nothing checked.
    auto files = testing::json_suite_files("y_");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        auto parsed = parse_value(base::read_whole_file(file).value());
        EXPECT_TRUE(parsed) << file.filename() << ": " << parsed.error();
    }
}

TEST(JsonTestSuite, RejectsEveryInvalidDocumentWithAPosition)
{
    auto files = testing::json_suite_files("n_");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        auto parsed = parse_value(base::read_whole_file(file).value());
        ASSERT_FALSE(parsed) << file.filename() << " was accepted";
        // Only the position suffix is required here. The message text before it varies by file.
        EXPECT_TRUE(parsed.error().find(" at line ") != std::string::npos) << parsed.error();
    }
}

TEST(TextGrammar, ErrorTextsAndPositions)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[] x", "trailing characters at line 1 column 4"},
        {"[]\n[]", "trailing characters at line 2 column 1"},
        {"// c\n[]", "expected value at line 1 column 1"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:1}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"[01]", "expected `,` or `]` at line 1 column 3"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_value(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
}

TEST(TextGrammar, RefusesDeepNestingInsteadOfOverflowingTheStack)
{
    // Without a depth limit, 100000 open brackets would recurse once per bracket. Failing at
    // column 129 means 128 levels are allowed and the 129th bracket is refused.
    std::string deep(100000, '[');
    auto parsed = parse_value(deep);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "recursion limit exceeded at line 1 column 129");
    // Exactly 128 levels, opened and closed, still parse, which fixes the limit at 128.
    EXPECT_TRUE(parse_value(std::string(128, '[') + std::string(128, ']')));
}

TEST(TextGrammar, DecodesEscapesAndKeepsNumbersAsWritten)
{
    auto parsed = parse_value(R"({"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000","n":-0.5e+10,"big":340282366920938463463374607431768211455,"a":[true,false,null]})");
    ASSERT_TRUE(parsed) << parsed.error();
    // The s suffix keeps the trailing NUL byte in the expected string. The surrogate pair must
    // come out as one four-byte UTF-8 sequence, not two separate encodings.
    EXPECT_EQ(parsed->find("s")->text, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80\0"s);
    EXPECT_EQ(parsed->find("n")->text, "-0.5e+10");
    // Numbers are stored as their source text, so a value beyond 64 bits survives unchanged.
    EXPECT_EQ(parsed->find("big")->text, "340282366920938463463374607431768211455");
    ASSERT_EQ(parsed->find("a")->items.size(), 3u);
    EXPECT_TRUE(parsed->find("a")->items[0].boolean);
    EXPECT_EQ(parsed->find("a")->items[2].kind, Kind::Null);
    EXPECT_EQ(parsed->find("missing"), nullptr);
}

TEST(TextGrammar, RepeatedPayloadKeyKeepsItsPlaceAndLastValue)
{
    auto parsed = parse_value(R"({"id":"a","x":1,"id":"b"})");
    ASSERT_TRUE(parsed);
    // members is an ordered list. The second "id" overwrites the value in the first key's slot
    // instead of adding a third entry.
    ASSERT_EQ(parsed->members.size(), 2u);
    EXPECT_EQ(parsed->members[0].first, "id");
    EXPECT_EQ(parsed->members[0].second.text, "b");
}

}
}
