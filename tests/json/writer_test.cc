/*
 * Checks Writer, which appends JSON to a caller-owned string as begin/end, key and value calls
 * arrive, in compact or pretty layout. write_sample drives one fixed call sequence so both layouts
 * are compared on the same tree. Other tests cover string escaping, writing a parsed tree back,
 * and splicing text that is already serialized.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

namespace kv::json {
namespace {

using namespace std::literals;

// The sequence mixes nested containers, empty containers and scalars, with a key call before each
// member value.
std::string write_sample(Layout layout)
{
    std::string out;
    Writer writer(out, layout);
    writer.begin_object();
    writer.key("list");
    writer.begin_array();
    writer.number("1");
    writer.begin_object();
    writer.key("a");
    writer.null();
    writer.end_object();
    writer.end_array();
    writer.key("empty");
    writer.begin_array();
    writer.end_array();
    writer.key("none");
    writer.begin_object();
    writer.end_object();
    writer.key("ok");
    writer.boolean(true);
    writer.end_object();
    return out;
}

TEST(Writer, CompactHasNoWhiteSpace)
{
    EXPECT_EQ(write_sample(Layout::Compact), R"({"list":[1,{"a":null}],"empty":[],"none":{},"ok":true})");
}

TEST(Writer, PrettyIndentsTwoSpacesWithoutFinalLineFeed)
{
    // Pretty output puts ": " after keys and indents two spaces per level. Empty containers stay
    // on one line as [] and {}, and no line feed follows the closing brace.
    EXPECT_EQ(write_sample(Layout::Pretty), "{\n"
                                            "  \"list\": [\n"
                                            "    1,\n"
                                            "    {\n"
                                            "      \"a\": null\n"
                                            "    }\n"
                                            "  ],\n"
                                            "  \"empty\": [],\n"
                                            "  \"none\": {},\n"
                                            "  \"ok\": true\n"
                                            "}");
}

TEST(Writer, EscapesOnlyQuoteBackslashAndControlCharacters)
{
    std::string out;
    Writer writer(out, Layout::Compact);
    writer.string("\"\\\b\t\n\f\r\x01\x1f\0/\x7f 서버 é"s);
    EXPECT_EQ(out, "\"\\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\\u0000/\x7f 서버 é\"");
}

TEST(Writer, WritesParsedTreesBack)
{
    auto tree = parse_value(R"( { "k" : [ 1.5e3 , "x" , { } ] , "n" : null } )");
    ASSERT_TRUE(tree);
    std::string out;
    Writer writer(out, Layout::Compact);
    // Insignificant whitespace is dropped, while 1.5e3 is written exactly as it was parsed.
    writer.value(*tree);
    EXPECT_EQ(out, R"({"k":[1.5e3,"x",{}],"n":null})");
}

TEST(Writer, CopiesWrittenValuesAsMembersAndItems)
{
    std::string out;
    Writer writer(out, Layout::Compact);
    writer.begin_array();
    // written inserts already-serialized text as the next item or member value. The writer still
    // supplies the commas around it.
    writer.written(R"({"a":[1,2]})");
    writer.begin_object();
    writer.key("b");
    writer.written("null");
    writer.key("c");
    writer.written(R"("x")");
    writer.end_object();
    writer.end_array();
    EXPECT_EQ(out, R"([{"a":[1,2]},{"b":null,"c":"x"}])");
}

}
}
